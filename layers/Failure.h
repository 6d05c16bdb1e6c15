// One failure of a layer, a mask, the composite, a merged group or a render, described once where
// it is caught and carried unchanged to the manifest and to the one line that reports it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace liro::layers {

struct Failure {
    std::string type;     // the library's exception type name, "ReadError" from the reader, else "Error"
    std::string kind;     // the reader's error kind ("corruptCompressedData", ...), "" for the others
    std::string message;  // the reader's text names the file and the place itself; the others do not
    std::string place;    // what failed as messages name it (`layer 3 "Sky"`); "" for the reader's
    int layer = -1;       // the layer record that failed, or -1
    bool outOfMemory = false;

    // `layer 3 "Sky": System.IndexOutOfRangeException: ...`, `layer 3 "Sky": out of memory: ...`,
    // or the reader's own text (`doc.psd: layer 3 "Sky": channel 0: ...`): no file name in front
    // unless the reader put it there.
    std::string Text() const;
};

// The failure the current exception describes; call it only inside a catch block. `place` and
// `layer` name what failed; an allocation that fails becomes "out of memory: <doing> needs at
// least <bytesNeeded> bytes".
Failure CaughtFailure(std::string place, int layer, uint64_t bytesNeeded, const std::string& doing = "decoding it");

inline std::ostream& operator<<(std::ostream& out, const Failure& failure) { return out << failure.Text(); }

}  // namespace liro::layers
