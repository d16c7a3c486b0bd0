/*
 * Builds the result JSON text step by step. The constructor opens the page object and the barcodes
 * array, each AddBarcode writes one barcode object, and Close ends the three open containers and
 * returns the text. Calls must go constructor, any number of AddBarcode, then one Close, because
 * the writer's nesting depends on that order. Pixel coordinates become points through the job's
 * dpi, and dataMode, once set, makes every later barcode write base64 data.
 */
#include "Glyphward/wrapper/ResultDocument.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "Common/Base64.h"
#include "Common/StringView.h"
#include "Common/UStringImpl.h"
#include "Glyphward/wrapper/SymbologyName.h"

namespace glyphward {
namespace {

using qel::Common::Int32;
using qel::Common::StringView;
using qel::Common::UInt32;

// The length is the array size minus its terminator: Literal("rect") has N 5 and length 4.
template <size_t N>
StringView Literal(const char (&text)[N]) {
    return StringView(text, static_cast<UInt32>(N - 1));
}

// The record is packed: copy each field out instead of dereferencing it.
template <typename T>
T ReadField(const BarcodeReadResult* record, size_t offset) {
    // memcpy reads the packed field byte by byte, avoiding an unaligned load such as the pointer
    // at offset 36.
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

// Accepts bytes 0x08 to 0x0D (backspace through carriage return) and printable ASCII; NUL, 0x7F
// and anything above send the value to base64.
bool IsTextByte(unsigned char byte) {
    return (byte >= 0x08 && byte <= 0x0D) || (byte >= 0x20 && byte <= 0x7E);
}

}  // namespace

// dataMode starts true only for outputFormat 1; any other value starts in text mode.
ResultDocument::ResultDocument(Int32 dpiValue, UInt32 outputFormat)
    : dpi(static_cast<double>(dpiValue)), dataMode(outputFormat == 1) {
    writer.StartObject();
    writer.Key(Literal("page"));
    writer.StartObject();
    writer.Key(Literal("barcodes"));
    writer.StartArray();
}

// 72 points per inch: at dpi 300, 150 pixels gives 150 / 300 * 72 = 36 points. ParseJob only
// accepts a dpi of 1 or more.
double ResultDocument::ToPoints(Int32 pixels) const {
    return static_cast<double>(pixels) / dpi * 72.0;
}

void ResultDocument::AddBarcode(const BarcodeReadResult* record) {
    // Every field is copied out first, so the checks and writes below use only local copies.
    const SymbologyCode symbology = ReadField<SymbologyCode>(record, offsetof(BarcodeReadResult, symbology));
    Int32 rect[4];
    std::memcpy(rect, reinterpret_cast<const unsigned char*>(record) + offsetof(BarcodeReadResult, left),
                sizeof rect);
    const Int32 dataLength = ReadField<Int32>(record, offsetof(BarcodeReadResult, dataLength));
    const unsigned char* data =
        ReadField<const unsigned char*>(record, offsetof(BarcodeReadResult, data));
    const Int32 angle = ReadField<Int32>(record, offsetof(BarcodeReadResult, angle));
    Int32 corners[8];
    std::memcpy(corners, reinterpret_cast<const unsigned char*>(record) + offsetof(BarcodeReadResult, x1),
                sizeof corners);

    // A record that claims bytes it cannot hold is refused before anything reads them.
    if (dataLength < 0 || (data == nullptr && dataLength > 0)) {
        throw std::runtime_error("Invalid barcode record");
    }

    writer.StartObject();

    writer.Key(Literal("rect"));
    writer.StartArray();
    // Written in stored order left, top, right, bottom, each converted to points.
    for (Int32 value : rect) writer.Double(ToPoints(value));
    writer.EndArray();

    writer.Key(Literal("type"));
    // A code with no name writes an empty string.
    writer.String(StringView(SymbologyName(symbology)));

    // Text only outside data mode and only when every byte passes IsTextByte; the loop stops at
    // the first failing byte, and a zero-length value stays text.
    bool asText = !dataMode;
    for (Int32 i = 0; asText && i < dataLength; ++i) {
        asText = IsTextByte(data[i]);
    }
    if (asText) {
        // Read as Windows-1252 and re-encoded as UTF-8; only ASCII-range bytes reach here, so the
        // characters come out unchanged.
        qel::Uni::UString text(reinterpret_cast<const char*>(data), dataLength,
                               qel::Uni::TextEncoding::kWindows1252);
        writer.Key(Literal("text"));
        writer.String(StringView(text.ToUTF8()));
    } else {
        writer.Key(Literal("data"));
        writer.String(StringView(qel::Common::Base64Encode(data, static_cast<size_t>(dataLength))));
        // Stays set from here on, so every later barcode in this document is written as data even
        // when its bytes are text.
        dataMode = true;
    }

    writer.Key(Literal("angle"));
    // Hundredths of a degree: 4500 becomes 45.
    writer.Double(angle / 100.0);

    writer.Key(Literal("vertices"));
    writer.StartArray();
    bool noCorners = true;
    // Corners count as missing only when all eight are zero; then the vertices are built from
    // rect.
    for (Int32 value : corners) noCorners = noCorners && value == 0;
    if (noCorners) {
        const Int32 left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
        // Clockwise from top-left: rect 10, 20, 110, 70 gives 10,20 110,20 110,70 10,70 before
        // conversion to points.
        const Int32 fromRect[8] = {left, top, right, top, right, bottom, left, bottom};
        for (Int32 value : fromRect) writer.Double(ToPoints(value));
    } else {
        for (Int32 value : corners) writer.Double(ToPoints(value));
    }
    writer.EndArray();

    writer.EndObject();
}

std::string ResultDocument::Close() {
    // Closes the barcodes array, the page object, then the outer object, in reverse order of the
    // constructor's openings.
    writer.EndArray();
    writer.EndObject();
    writer.EndObject();
    return writer.GetString().ToStdString();
}

}  // namespace glyphward
