#pragma once
// The LZW coder of GIF image data: the decoder that turns the code-size byte and data sub-blocks
// at a stream's position into one index byte per pixel, and the hashed encoder that writes them.
// The I/O start-up installs both as GIFLZWDecoderHook and GIFLZWEncoderHook (IOParamsVals.h);
// the GIF reader and writer reach them only through the hooks.
#include <cstdint>

namespace rv {

class TStream;
namespace codecs {
class TPageRows;
}

// Decodes width x height indices into `pixels` (rows in file order, or the four interlace passes
// when `interlaced`), and reports into `rows` (the frame's record) each row it filled, in its place
// in the picture, and the columns of the row it stopped in. A code size outside 2..12, a code
// above the next free code (or equal to it once the table is full) and an end code right after a
// clear code while data remain are failures: the stream returns to where the call began and the
// frame is damaged. A full table of 4,096 codes is kept and used until a clear code comes (a
// deferred clear), with no new entries. Otherwise the stream stays after the sub-blocks; pixels
// the data does not reach are left as they were, and data that end before the last pixel (an end
// code, or sub-blocks used up) or in a sub-block the stream cuts ran dry: the frame is cut short.
void GIFLZWDecompress(TStream& stream, int32_t height, int32_t width, bool interlaced, uint8_t* pixels,
                      codecs::TPageRows& rows);

// Encodes width x height indices of `bitsPerPixel` bits (code size at least 2): the code-size
// byte, sub-blocks of 254 bytes (the last shorter) and the terminating zero byte.
void GIFLZWCompress(TStream& stream, int32_t height, int32_t width, bool interlaced, const uint8_t* pixels,
                    int32_t bitsPerPixel);

// Whether GIFLZWDecompress decodes data of this LZW minimum code size (the byte before the
// sub-blocks): 2 to 12. A reader checks it before it allocates the frame the data would fill.
bool GIFLZWCodeSizeDecodes(int codeSize);

// Bytes of LZW data in the sub-blocks after the code-size byte at the stream's position (the
// position is restored); -1 when there is no code-size byte. Sizes past the end are cut there,
// and `complete` tells whether the sub-blocks are whole: a terminating zero size was found, or the
// last sub-block ends exactly with the stream (only the terminator and trailer are missing, or
// the file was cut there). `codeSize`, when given, receives the code-size byte (-1 without one).
int64_t GIFLZWDataLength(TStream& stream, bool& complete, int* codeSize = nullptr);

}  // namespace rv
