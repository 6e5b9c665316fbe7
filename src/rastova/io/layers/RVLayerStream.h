#pragma once
// The layer stream ("RASTOVALAYERS"): every layer of an image view with its properties and its
// image. It is the content of a layers file (file type 26), the first half of a "layers and
// objects" stream and the payload of layer undo steps. The image view maps its layers to and
// from the records below; reading and writing live here, without windows, so that the I/O
// component can recognise the format and the format can be checked on its own.
//
// Layout (little-endian): a 25-byte header (signature, version, image format, layer count N),
// N property records each followed by an 8-byte slot holding the 64-bit stream position of the
// layer's image, then the images. Image format -1 is the raw bitmap format deflated by zlib,
// -2 the raw bitmap format, any other value a file type of the format registry.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "rastova/core/RVProgressRec.h"

namespace rv {

class TRVBitmap;
class TRVImageCoder;
class TStream;

constexpr char kLayersSignature[] = "RASTOVALAYERS";
constexpr int32_t kLayersSignatureLen = 13;
constexpr int32_t kLayersHeaderSize = 25;
// The version the writer writes.
constexpr int32_t kLayersStreamVersion = 6;
constexpr int32_t kLayerImageZlib = -1;
constexpr int32_t kLayerImageRaw = -2;

// A damaged layer or selection stream, and why, as a load's verdict tells it: cut short when what
// it needs passes the stream's end, refused for its size, else damaged.
class ERVLayerStreamError : public common::Exception {
 public:
  explicit ERVLayerStreamError(const std::string& message, TRVLoadEnd end = TRVLoadEnd::Damaged)
      : common::Exception(message), End(end) {}
  TRVLoadEnd End;
};

// The stored properties of one layer (the fields of the view's layer of the same names).
struct TRVLayerProps {
  bool Visible = true;
  bool ShowBox = true;
  int32_t Opacity = 255;
  int32_t PosX = 0;
  int32_t PosY = 0;
  bool ClipToImage = false;
  bool Locked = false;
  bool MagnifierEnabled = false;
  double MagnifierRate = 2.0;
  uint8_t MagnifierShape = 0;
  uint8_t MagnifierSource = 1;  // from version 3
  uint8_t Operation = 0;
  int32_t DisplayWidth = 0;
  int32_t DisplayHeight = 0;
  uint8_t ResampleFilter = 0;       // from version 3
  bool UseResampleFilter = false;   // from version 3
  std::string Name;                 // from version 3
  std::vector<uint8_t> UserData;    // from version 3
  bool IsMask = false;              // from version 3
  bool Selectable = true;           // from version 4
  bool ShadeOutside = false;        // from version 6
};

// One layer read from a stream.
struct TRVLayerStreamEntry {
  TRVLayerProps Props;
  std::unique_ptr<TRVBitmap> Image;
};

struct TRVLayerStreamContent {
  int32_t Version = 0;
  int32_t ImageFormat = 0;
  std::vector<TRVLayerStreamEntry> Layers;
};

// The format test: the signature and a version above 0 in the 25 bytes at the stream's
// position, which is restored in every case. Read errors answer false.
bool IsLayersStream(TStream& stream);

enum class TLayerStreamRead { Ok, NotLayers, BadVersion };

// Reads a whole layer stream at the stream's position into `content`: NotLayers for another
// signature and BadVersion for a version below 1 (content empty, nothing read past the header).
// Every count, length, position and image is checked against the bytes the stream holds before
// anything is allocated; each image is read from its own bytes only (from its position up to the
// next image's), two layers naming one image are refused, and a display size may be any size but
// a negative one. A damaged stream raises ERVLayerStreamError with what is wrong. The stream is
// left after the last record (images lie before or after it, at their positions). Images of a
// file type are read through `coder`, each with the parameters the coder had when the first was
// read, the layer's mask flag set as NativePixelFormat. Every layer's image is read by
// ReadLayerImage on `load` (the record of the load the stream is read for; without one, a record
// of the read's own, StreamReadRecord), and a stream that fails tells its cause there too
// (ERVLayerStreamError's End: cut short, damaged, or the size refused).
TLayerStreamRead ReadLayerStream(TStream& stream, TRVLayerStreamContent& content, TRVImageCoder& coder,
                                 TRVProgressRec* load = nullptr);

// One layer to write: its properties and its image (not changed, except that the image coder
// may prepare the image for a file format, as the I/O component does for any save).
struct TRVLayerToWrite {
  const TRVLayerProps* Props = nullptr;
  TRVBitmap* Image = nullptr;
};

// Writes a layer stream at the stream's position, leaving the position at its end. Image format
// 1 (TIFF) is written as 8 (PNG). A format the registry cannot write raises
// ERVLayerStreamError; stream errors propagate. Images of a file type are written through
// `coder`, each with the parameters the coder had when the first was written, the sample layout
// set from the image's pixel format.
void WriteLayerStream(TStream& stream, int32_t imageFormat, const std::vector<TRVLayerToWrite>& layers,
                      TRVImageCoder& coder);

// The image of one layer in the raw bitmap format, deflated (-1) or stored (-2), behind its
// int32 byte count.
void WriteLayerRawImage(TStream& stream, TRVBitmap& image, bool compressed);

// How a picture kept among a stream's own records is coded.
enum class TLayerImageCoding : uint8_t {
  Deflated,  // the raw bitmap format deflated, behind an int32 byte count (a layer stream's -1)
  Stored,    // the raw bitmap format behind an int32 byte count (-2)
  Bare,      // the raw bitmap format, up to the end of the bytes given (a layer's undo record)
  FileType,  // a file type of the registry, read through an image coder
};
// Where the bytes given for a picture end: where the file ends (a picture that runs out of them
// was cut short with the file), or before more of the file, which is there (one that runs out of
// them is damaged: what it lacks lies in bytes of something else).
enum class TLayerImageEnd : uint8_t { FileEnd, Inside };

// The one road by which a picture the view's streams keep among their records is read: each
// layer's image of a layer stream (a layers file, the first half of a "layers and objects" file,
// a layers undo step), each bitmap of an object stream (an objects file, the second half), a
// layer's undo record. It takes the record of the load the stream is read for: the picture's size
// is admitted by that load's policy (its caller's limit) before anything of it is allocated or
// inflated, and a picture that cannot be read fails that load with its cause (cut short, damaged,
// or the size refused, with the sentence), told into its verdict and carried by the
// ERVLayerStreamError raised. A deflated picture is whole only with its zlib stream's end and
// check; FileType reads through `coder` the file type `fileType` of the registry, never one of
// the view's own.
void ReadLayerImage(TStream& bytes, TLayerImageEnd end, TLayerImageCoding coding, TRVBitmap& image,
                    TRVProgressRec& load, TRVImageCoder* coder = nullptr, int32_t fileType = 0);

// The record a stream is read on: the load's when given, else one of the read's own (the
// streams the process writes for itself, such as undo steps, which no caller's limit holds),
// held to what a bitmap can hold.
TRVProgressRec& StreamReadRecord(TRVProgressRec* load, std::optional<TRVProgressRec>& own);

// A stream as long as `count` bytes must fit in what is left after its position (else it is cut
// short).
void CheckBytesLeft(TStream& stream, int64_t count, const char* what);

}  // namespace rv
