#include "Export.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "OutputFile.h"
#include "PngWriter.h"
#include "Render.h"
#include "SafeName.h"
#include "TerminalText.h"
#include "compose/DocumentRender.h"
#include "host/LiroError.h"
#include "layers/LayerImage.h"
#include "psd/ChannelDecoder.h"

namespace liro::cli {
namespace {

// What decoding an image of `width` x `height` pixels takes at least: its RGBA pixels and the
// planes the decoder reads (colour planes and transparency), plus a canvas-sized copy when placed.
uint64_t BytesToDecode(int64_t width, int64_t height, const layers::LayerPlanes& planes, uint64_t canvasBytes) {
    const auto pixels = static_cast<uint64_t>(std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0));
    return pixels * (4 + static_cast<uint64_t>(planes.colorChannels + 1) * static_cast<uint64_t>(planes.byteDepth)) +
           canvasBytes;
}

// Runs `work`; on failure returns the manifest's {"type", "message"} and writes the stderr line.
// Reader errors name the file and the place themselves; the others get `place` in front. Text
// from the file is escaped on stderr; the manifest keeps it whole.
Json Attempt(const std::string& place, std::ostream& errors, uint64_t bytesNeeded, const std::function<void()>& work) {
    Json error;
    try {
        work();
        return nullptr;
    } catch (const host::LiroError& failure) {
        error = Json{{"type", failure.TypeName()}, {"kind", nullptr}, {"message", failure.Message()}};
        errors << "liro: " << place << ": " << EscapeForTerminal(failure.TypeName()) << ": "
               << EscapeForTerminal(failure.Message()) << "\n";
    } catch (const psd::ReadError& failure) {
        error = Json{{"type", "ReadError"},
                     {"kind", psd::ReadErrorKindName(failure.Kind())},
                     {"message", failure.what()}};
        errors << "liro: " << EscapeForTerminal(failure.what()) << "\n";
    } catch (const std::bad_alloc&) {
        const std::string message = "out of memory: decoding it needs at least " + std::to_string(bytesNeeded) + " bytes";
        error = Json{{"type", "Error"}, {"kind", nullptr}, {"message", message}};
        errors << "liro: " << place << ": " << message << "\n";
    } catch (const std::exception& failure) {
        error = Json{{"type", "Error"}, {"kind", nullptr}, {"message", failure.what()}};
        errors << "liro: " << place << ": " << EscapeForTerminal(failure.what()) << "\n";
    } catch (...) {
        error = Json{{"type", "Error"}, {"kind", nullptr}, {"message", "unknown failure"}};
        errors << "liro: " << place << ": unknown failure\n";
    }
    return error;
}

bool Selected(const psd::Layer& layer, const ExportOptions& options) {
    return options.layers.empty() ||
           std::find(options.layers.begin(), options.layers.end(), layer.index) != options.layers.end();
}

// Why a layer has no PNG even before it is decoded, or "" when it gets one.
std::string ReasonWithoutFile(const psd::Layer& layer, const ExportOptions& options) {
    if (!Selected(layer, options)) return "not selected";
    if (options.visibleOnly && !layer.visibleInDocument) return "hidden";
    if (layer.section == psd::SectionKind::GroupEnd) return "group divider";
    if (layer.section != psd::SectionKind::Normal) return "group";
    if (layer.bounds.Empty()) return "empty";
    return "";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Encodes the image as PNG and hands it to the output, adding the time of each to the timings.
void OutputPng(const OutputSink& output, const std::string& name, const layers::Image& image, const PngOptions& options,
               ExportTimings& timings) {
    auto start = std::chrono::steady_clock::now();
    const std::vector<uint8_t> png = EncodePng(image.pixels, image.width, image.height, options);
    timings.png += SecondsSince(start);
    start = std::chrono::steady_clock::now();
    output(name, png);
    timings.write += SecondsSince(start);
}

// Encodes the image as PNG, adding the time to the timings.
std::vector<uint8_t> Encode(const layers::Image& image, PngOptions options, int threads, ExportTimings& timings) {
    const auto start = std::chrono::steady_clock::now();
    options.threads = std::min(options.threads, threads);
    std::vector<uint8_t> png = EncodePng(image.pixels, image.width, image.height, options);
    timings.png += SecondsSince(start);
    return png;
}

// Images in flight: at most one per worker, and beyond the first only while the estimated bytes of
// all of them stay within this budget, so that peak memory stays bounded whatever the worker count.
constexpr uint64_t kBytesInFlight = uint64_t{1} << 30;

// The composite and the layers that get a PNG, each decoded, placed and encoded on a worker, up
// to one per worker at once, started in the file's order. The caller takes them back in that same
// order (the PNG, the manifest's error, the stderr text) and stores the files itself, so files,
// their order, manifest and messages do not depend on the worker count. An item counts against
// the budget until it is taken back.
class ExportQueue {
public:
    struct Item {
        uint64_t bytes = 0;             // planes, image and PNG at their peak, estimated
        uint64_t bytesNeeded = 0;       // what the out-of-memory message names
        std::string place;              // how messages name it
        // Decodes and encodes on `pngThreads` threads, adding its stages' times to `timings`.
        std::function<std::vector<uint8_t>(int pngThreads, ExportTimings& timings)> encode;
        ExportTimings timings;          // its own, added to the export's when it is taken back
        std::vector<uint8_t> png;       // when `error` is null
        Json error;                     // null, or the manifest's error
        std::string errorText;          // the stderr lines
        bool done = false;
    };

    explicit ExportQueue(host::JobSystem& jobs) : jobs_(jobs) {}
    // Waits for the work that started, which refers to the queue and the caller's locals.
    ~ExportQueue() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return working_ == 0; });
    }
    ExportQueue(const ExportQueue&) = delete;
    ExportQueue& operator=(const ExportQueue&) = delete;

    Item& Add(std::string place, uint64_t bytes, uint64_t bytesNeeded,
              std::function<std::vector<uint8_t>(int, ExportTimings&)> encode) {
        Item& item = items_.emplace_back();
        item.bytes = bytes;
        item.bytesNeeded = bytesNeeded;
        item.place = std::move(place);
        item.encode = std::move(encode);
        return item;
    }

    // Starts what may start, without waiting.
    void StartWhatMayStart() {
        std::lock_guard lock(mutex_);
        while (next_ < items_.size() && MayStart(items_[next_])) Start(items_[next_++]);
    }

    // Starts what may start, waits until `item` is done, and hands it back.
    Item& Take(Item& item) {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (next_ < items_.size() && MayStart(items_[next_])) Start(items_[next_++]);
            if (item.done) return item;
            finished_.wait(lock);
        }
    }
    // Its PNG is stored: it no longer counts against the budget.
    void Release(Item& item) {
        std::lock_guard lock(mutex_);
        item.png = {};
        --inFlight_;
        bytesInFlight_ -= item.bytes;
    }

private:
    bool MayStart(const Item& item) const {
        return inFlight_ == 0 || (inFlight_ < jobs_.WorkerCount() && bytesInFlight_ + item.bytes <= kBytesInFlight);
    }
    void Start(Item& item) {
        ++inFlight_;
        ++working_;
        bytesInFlight_ += item.bytes;
        // The encoder's own threads share the workers with the images likely to be in flight with
        // this one: no more than the workers, the items left, or what the budget holds.
        const uint64_t alongside = std::min<uint64_t>(
            {uint64_t(jobs_.WorkerCount()), items_.size() - next_ + 1, std::max<uint64_t>(1, kBytesInFlight / std::max<uint64_t>(item.bytes, 1))});
        const int pngThreads = std::max(1, static_cast<int>(uint64_t(jobs_.WorkerCount()) / alongside));
        jobs_.Submit([this, &item, pngThreads] {
            std::ostringstream errors;
            std::vector<uint8_t> png;
            Json error = Attempt(item.place, errors, item.bytesNeeded, [&] { png = item.encode(pngThreads, item.timings); });
            std::lock_guard lock(mutex_);
            item.png = std::move(png);
            item.error = std::move(error);
            item.errorText = errors.str();
            item.done = true;
            --working_;
            finished_.notify_all();
        });
    }

    host::JobSystem& jobs_;
    std::deque<Item> items_;  // stable addresses
    size_t next_ = 0;
    int inFlight_ = 0;  // started and not yet released
    int working_ = 0;   // started and not yet done
    uint64_t bytesInFlight_ = 0;
    std::mutex mutex_;
    std::condition_variable finished_;
};


// For --groups merged: the merged group's PNG in the group's own entry, with the layers that went
// into it; those layers' entries point at it (`mergedInto`) instead of getting a PNG of their own.
// Worked out in one walk from the top: a layer's parent comes before it.
struct MergedGroups {
    std::vector<int> groups;      // the merged groups' own records, top first
    std::vector<int> mergedInto;  // by layer index: the merged group it went into, or -1
    std::vector<bool> isMerged;   // by layer index: a merged group's own record

    MergedGroups(const psd::Document& document, const ExportOptions& options)
        : mergedInto(document.layers.size(), -1), isMerged(document.layers.size(), false) {
        if (!options.mergeGroups) return;
        std::vector<int> depth(document.layers.size(), 0);  // how many groups enclose the layer
        for (auto layer = document.layers.rbegin(); layer != document.layers.rend(); ++layer) {
            const int parent = layer->parent;
            if (parent >= 0) {
                depth[layer->index] = depth[parent] + 1;
                // Every layer inside a merged group, dividers included, belongs to it.
                mergedInto[layer->index] = isMerged[parent] ? parent : mergedInto[parent];
            }
            if (compose::IsGroup(*layer) && depth[layer->index] == options.groupDepth) {
                groups.push_back(layer->index);
                isMerged[layer->index] = true;
            }
        }
    }
};

}  // namespace

ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes, const OutputSink& output,
                            const ExportOptions& options, const host::LayerDecoder& decoder, std::ostream& errors,
                            std::ostream* progress) {
    ExportResult result;
    result.manifest = DescribeDocument(document);
    result.manifest["decodeType"] = layers::DecodeTypeName(planes.decodeType);
    result.manifest["canvas"] = options.canvas;
    const auto canvasWidth = static_cast<int32_t>(document.width);
    const auto canvasHeight = static_cast<int32_t>(document.height);

    const uint64_t canvasBytes = options.canvas ? uint64_t{document.width} * document.height * 4 : 0;
    auto warn = [&](const std::string& warning) {
        errors << "liro: warning: " << EscapeForTerminal(document.name) << ": " << EscapeForTerminal(warning) << "\n";
    };
    for (const std::string& warning : document.warnings) warn(warning);
    for (const psd::Layer& layer : document.layers)
        for (const std::string& warning : layer.warnings) warn(warning);

    // The layers that get a PNG of their own are decoded and encoded on the workers, started here
    // in the file's order and taken back in it below. A layer that a merged group turns out to
    // draw after all is taken back and dropped, as if it had never started.
    MergedGroups merged(document, options);
    const compose::DocumentTree tree(document);
    const int indexDigits = LayerIndexDigits(document.layers.size());
    ExportQueue queue(decoder.Jobs());
    std::vector<ExportQueue::Item*> layerWork(document.layers.size(), nullptr);
    const auto addLayer = [&](size_t i) {
        const psd::Layer& layer = document.layers[i];
        const uint64_t bytesNeeded = BytesToDecode(layer.bounds.Width(), layer.bounds.Height(), planes, canvasBytes);
        const uint64_t pngBytes = options.canvas ? canvasBytes
                                                 : static_cast<uint64_t>(layer.bounds.Width()) *
                                                       static_cast<uint64_t>(layer.bounds.Height()) * 4;
        layerWork[i] = &queue.Add(LayerLabel(layer), bytesNeeded + pngBytes, bytesNeeded,
                                  [&, i](int pngThreads, ExportTimings& timings) {
                                      const psd::Layer& layer = document.layers[i];
                                      layers::Image image =
                                          layers::DecodeLayerImage(document, layer, planes, decoder, &timings.decode);
                                      if (options.canvas)
                                          image = layers::PlaceOnCanvas(image, layer.bounds.left, layer.bounds.top,
                                                                        canvasWidth, canvasHeight);
                                      return Encode(image, options.png, pngThreads, timings);
                                  });
        return layerWork[i];
    };
    for (size_t i = 0; i < document.layers.size(); ++i) {
        const psd::Layer& layer = document.layers[i];
        const int mergedInto = merged.mergedInto[layer.index];
        const bool mergedGroup = merged.isMerged[layer.index];
        if (ReasonWithoutFile(layer, options).empty() && !mergedGroup &&
            !(mergedInto >= 0 && Selected(document.layers[static_cast<size_t>(mergedInto)], options)))
            addLayer(i);
    }
    // Hands the item's PNG to the output on this thread, in the file's order.
    const auto store = [&](ExportQueue::Item& item, const std::string& name) {
        Json error = item.error;
        errors << item.errorText;
        if (error.is_null())
            error = Attempt(item.place, errors, item.bytesNeeded, [&] {
                const auto start = std::chrono::steady_clock::now();
                output(name, item.png);
                result.timings.write += SecondsSince(start);
            });
        result.timings.decode.channels += item.timings.decode.channels;
        result.timings.decode.jobs += item.timings.decode.jobs;
        result.timings.png += item.timings.png;
        queue.Release(item);
        return error;
    };
    // The layers start while the composite is made on this thread.
    queue.StartWhatMayStart();

    Json composite{{"file", nullptr},
                   {"stored", document.compositeStored},
                   {"rendered", !document.compositeStored},
                   {"transparency", document.compositeHasTransparency},
                   {"error", nullptr}};
    // A placeholder (the file says it holds no real merged image) is not the document's image:
    // the document rendered from its layers takes its place.
    composite["error"] = Attempt("composite image", errors, BytesToDecode(canvasWidth, canvasHeight, planes, 0), [&] {
        layers::Image image;
        if (document.compositeStored) {
            image = layers::DecodeCompositeImage(document, planes, decoder, &result.timings.decode);
        } else {
            compose::RenderResult rendered = compose::RenderDocument(document, planes, decoder, options.threads);
            ReportRender(document, rendered, errors);
            composite["warnings"] = rendered.warnings;
            if (!rendered.failures.empty()) std::rethrow_exception(rendered.failures.front());
            image = std::move(rendered.image);
        }
        OutputPng(output, "composite.png", image, options.png, result.timings);
        composite["file"] = "composite.png";
        result.composite = true;
    });
    if (!composite["error"].is_null()) ++result.failures;
    if (progress != nullptr)
        *progress << "composite: " << (composite["error"].is_null() ? "composite.png" : "error") << "\n" << std::flush;
    result.manifest["composite"] = std::move(composite);

    if (options.mergeGroups) result.manifest["groups"] = Json{{"merged", true}, {"depth", options.groupDepth}};

    const size_t total = static_cast<size_t>(
        std::count_if(document.layers.begin(), document.layers.end(),
                      [&](const psd::Layer& layer) { return Selected(layer, options); }));
    size_t done = 0;
    Json layers = Json::array();
    for (const psd::Layer& layer : document.layers) {
        Json entry = DescribeLayer(layer);
        entry["file"] = nullptr;
        entry["reason"] = nullptr;
        entry["error"] = nullptr;
        std::string reason = ReasonWithoutFile(layer, options);
        const int mergedInto = merged.mergedInto[layer.index];
        const bool mergedGroup = merged.isMerged[layer.index];
        if (mergedInto >= 0 && Selected(layer, options) &&
            Selected(document.layers[static_cast<size_t>(mergedInto)], options)) {
            reason = "merged";
            entry["mergedInto"] = mergedInto;
        } else if (mergedGroup && Selected(layer, options) && reason != "hidden") {
            reason.clear();
            entry["layers"] = Json::array();
            const std::string fileName = LayerFileName(layer.index, layer.name, indexDigits);
            bool drawn = false;
            const uint64_t bytesNeeded = BytesToDecode(canvasWidth, canvasHeight, planes, canvasBytes);
            entry["error"] = Attempt(LayerLabel(layer), errors, bytesNeeded, [&] {
                compose::RenderResult rendered =
                    compose::RenderGroup(document, layer.index, planes, decoder, options.threads, &tree);
                entry["layers"] = rendered.layers;
                for (const int drawnLayer : rendered.layers)  // the layers clipped to the group too
                    if (drawnLayer != layer.index) merged.mergedInto[static_cast<size_t>(drawnLayer)] = layer.index;
                entry["warnings"] = rendered.warnings;
                ReportRender(document, rendered, errors);
                if (!rendered.failures.empty()) std::rethrow_exception(rendered.failures.front());
                if (rendered.image.pixels.empty()) return;
                layers::Image image = std::move(rendered.image);
                if (options.canvas)
                    image = layers::PlaceOnCanvas(image, rendered.region.left, rendered.region.top, canvasWidth, canvasHeight);
                entry["mergedBounds"] = Json{{"left", rendered.region.left},
                                             {"top", rendered.region.top},
                                             {"width", rendered.region.width},
                                             {"height", rendered.region.height}};
                OutputPng(output, fileName, image, options.png, result.timings);
                drawn = true;
            });
            if (!entry["error"].is_null()) {
                reason = "error";
                ++result.failures;
            } else if (drawn) {
                entry["file"] = fileName;
                ++result.layerFiles;
            } else {
                reason = "empty";
            }
        } else if (reason.empty()) {
            const std::string fileName = LayerFileName(layer.index, layer.name, indexDigits);
            ExportQueue::Item* work = layerWork[layer.index] ? layerWork[layer.index] : addLayer(layer.index);
            entry["error"] = store(queue.Take(*work), fileName);
            layerWork[layer.index] = nullptr;
            if (entry["error"].is_null()) {
                entry["file"] = fileName;
                ++result.layerFiles;
            } else {
                reason = "error";
                ++result.failures;
            }
        }
        if (ExportQueue::Item* unused = layerWork[layer.index]) queue.Release(queue.Take(*unused));
        if (!reason.empty()) entry["reason"] = reason;
        if (progress != nullptr && Selected(layer, options))
            *progress << "[" << ++done << "/" << total << "] " << LayerLabel(layer) << ": "
                      << (entry["file"].is_null() ? reason : entry["file"].get<std::string>()) << "\n"
                      << std::flush;
        layers.push_back(std::move(entry));
    }
    result.manifest["layers"] = std::move(layers);

    const std::string manifest = result.manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    output("manifest.json", std::span(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()));
    return result;
}

ExportResult ExportDocument(const psd::Document& document, const layers::LayerPlanes& planes,
                            const std::filesystem::path& outDir, const ExportOptions& options,
                            const host::LayerDecoder& decoder, std::ostream& errors, std::ostream* progress) {
    const OutputSink toFolder = [&outDir](const std::string& name, std::span<const uint8_t> bytes) {
        WriteOutputFile(outDir, name, bytes);
    };
    return ExportDocument(document, planes, toFolder, options, decoder, errors, progress);
}

}  // namespace liro::cli
