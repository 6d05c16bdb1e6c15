/*
 * Builds the messages for failed bounds checks and cuts nested areas out of a reader. SpanProblem
 * holds the span test: CheckSpan throws its text, while SubUpTo hands it back and keeps the bytes
 * that fit. Nested areas keep the whole file's buffer and size, so positions stay offsets from the
 * start of the file.
 */
#include "ByteReader.h"

#include "Failure.h"

namespace liro::psd {

void ByteReader::Fail(ReadErrorKind kind, std::string_view problem) const { psd::Fail(kind, file_, place_, problem); }

void ByteReader::FailShort(uint64_t count, std::string_view what) const {
    // The file's own end explains more than a section's when the file is what was cut short.
    std::string problem;
    // With 10 bytes left in the area and 50 in the file, a read of 20 is reported as 10 short of
    // the area's end.
    if (count > fileSize_ - position_)
        problem = "file ends at byte " + std::to_string(fileSize_) + ", " +
                  ByteCount(count - (fileSize_ - position_)) + " short of the " + std::string(what);
    else
        problem = area_ + " ends at byte " + std::to_string(end_) + ", " + ByteCount(count - (end_ - position_)) +
                  " short of the " + std::string(what);
    Fail(ReadErrorKind::Truncated, problem);
}

std::string ByteReader::SpanProblem(uint64_t offset, uint64_t length, std::string_view what) const {
    // The order matters: the first two tests keep the subtraction from wrapping and bound the sum
    // by the file size, so it cannot overflow.
    if (offset <= fileSize_ && length <= fileSize_ - offset && offset + length <= end_) return "";
    std::string problem = std::string(what) + " of " + ByteCount(length) + " at offset " + std::to_string(offset) +
                          " runs past the end of the ";
    if (offset > fileSize_ || length > fileSize_ - offset)
        problem += "file (" + ByteCount(fileSize_) + ")";
    else
        problem += area_ + " (byte " + std::to_string(end_) + ")";
    return problem;
}

void ByteReader::CheckSpan(uint64_t offset, uint64_t length, std::string_view what) const {
    const std::string problem = SpanProblem(offset, length, what);
    if (problem.empty()) return;
    // Past the file means data is missing; past the area but inside the file means the lengths
    // contradict each other.
    const bool pastTheFile = offset > fileSize_ || length > fileSize_ - offset;
    Fail(pastTheFile ? ReadErrorKind::Truncated : ReadErrorKind::Malformed, problem);
}

ByteReader ByteReader::SubUpTo(uint64_t length, std::string area, std::string_view what, std::string& cut) {
    cut = SpanProblem(position_, length, what);
    // At position 50 of an area ending at 60, a length of 20 keeps 10 and leaves this reader at
    // 60.
    const uint64_t kept = cut.empty() ? length : Remaining();
    ByteReader sub(bytes_, fileSize_, file_, position_, position_ + kept, std::move(area), place_);
    position_ += kept;
    return sub;
}

ByteReader ByteReader::Sub(uint64_t length, std::string area, std::string_view what) {
    // Throws before the position moves, so a failed call leaves this reader where it was.
    CheckSpan(position_, length, what);
    ByteReader sub(bytes_, fileSize_, file_, position_, position_ + length, std::move(area), place_);
    position_ += length;
    return sub;
}

}  // namespace liro::psd
