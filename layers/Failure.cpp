#include "Failure.h"

#include <exception>
#include <new>

#include "host/LiroError.h"
#include "psd/Document.h"

namespace liro::layers {

std::string Failure::Text() const {
    if (type == "ReadError") return message;
    std::string text = place.empty() ? std::string() : place + ": ";
    if (type != "Error") text += type + ": ";
    return text + message;
}

Failure CaughtFailure(std::string place, int layer, uint64_t bytesNeeded, const std::string& doing) {
    Failure failure{"Error", "", "", std::move(place), layer, false};
    try {
        throw;
    } catch (const host::LiroError& error) {
        failure.type = error.TypeName();
        failure.message = error.Message();
    } catch (const psd::ReadError& error) {
        failure.type = "ReadError";
        failure.kind = psd::ReadErrorKindName(error.Kind());
        failure.message = error.what();
    } catch (const std::bad_alloc&) {
        failure.message = "out of memory: " + doing + " needs at least " + std::to_string(bytesNeeded) + " bytes";
        failure.outOfMemory = true;
    } catch (const std::exception& error) {
        failure.message = error.what();
    } catch (...) {
        failure.message = "unknown failure";
    }
    return failure;
}

}  // namespace liro::layers
