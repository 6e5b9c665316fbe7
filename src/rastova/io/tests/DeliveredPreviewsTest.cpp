// A preview or thumbnail asked for as the load's picture is held once: the picture the load
// delivers is the one its decoder made, handed over, not a copy beside it. A camera-raw preview
// (a Canon CIFF file's heap entry 0x2007) and a Photoshop thumbnail (resource 1036), each a flat
// arithmetic-coded JPEG of 3,000 x 3,000 pixels (cjpeg; a few hundred bytes that decode to 27 MB),
// loaded with the picture they are asked as: the memory held at once, counted apart from the
// readers, stays near the picture's own. (A JPEG's EXIF thumbnail is held to 400 x 400 pixels.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "IoTestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace delivered_previews {
namespace {

using iotest::TempDir;

constexpr int kSide = 3000;

const char* const kMakers = R"PY(
import struct, subprocess, sys
from PIL import Image
S = int(sys.argv[1])
Image.new('RGB', (S, S), (200, 120, 40)).save('flat.ppm')
subprocess.run(['cjpeg', '-arithmetic', '-outfile', 'flat.jpg', 'flat.ppm'], check=True)
preview = open('flat.jpg', 'rb').read()
# A Canon CIFF file of one heap holding the JPEG as entry 0x2007.
crw = b'II' + struct.pack('<I', 26) + b'HEAPCCDR' + b'\0\0\1\0'
crw += bytes(26 - len(crw))
crw += preview + struct.pack('<HHII', 1, 0x2007, len(preview), 0) + struct.pack('<I', len(preview))
open('preview.crw', 'wb').write(crw)
# A Photoshop document (ImageMagick's) with the JPEG as its thumbnail resource (1036).
subprocess.run(['/usr/bin/convert', '-size', '24x16', 'xc:#204080', 'plain.psd'], check=True)
psd = open('plain.psd', 'rb').read()
p = 26
p += 4 + struct.unpack('>I', psd[p:p + 4])[0]
data = struct.pack('>I', 1) + bytes(20) + struct.pack('>HH', 24, 1) + preview
data += b'\0' * (len(data) % 2)
resource = b'8BIM' + struct.pack('>H', 1036) + b'\0\0' + struct.pack('>I', len(data)) + data
length = struct.unpack('>I', psd[p:p + 4])[0]
open('thumbnail.psd', 'wb').write(psd[:p] + struct.pack('>I', length + len(resource)) + resource + psd[p + 4:])
)PY";

void AskPreview(TIOParamsVals& p) { p.RAW_GetExifThumbnail = true; }
void AskThumbnail(TIOParamsVals& p) { p.GetThumbnail = true; }

TEST(DeliveredPreviews, APreviewAskedForIsHeldOnce) {
  TempDir dir;
  std::ofstream(dir.File("makers.py")) << kMakers;
  ASSERT_EQ(std::system(("cd '" + dir.Path().string() + "' && /usr/bin/python3 makers.py " + std::to_string(kSide) +
                         " >makers.log 2>&1")
                            .c_str()),
            0)
      << "Pillow, cjpeg and ImageMagick are needed (scripts/install-deps.sh): "
      << iotest::ReadFileText(dir.File("makers.log"));
  const struct {
    const char* file;
    void (*ask)(TIOParamsVals&);
  } roads[] = {{"preview.crw", AskPreview}, {"thumbnail.psd", AskThumbnail}};
  const size_t picture = size_t(kSide) * kSide * 3;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.file);
    TRastovaIO io;
    road.ask(io.Params);
    const size_t peak = test_support::PeakAllocationDuring([&] { io.LoadFromFile(dir.File(road.file)); });
    ASSERT_FALSE(io.Aborting) << "refused: " << iotest::LoadEndName(io.LoadVerdict.End);
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), kSide);
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetHeight(), kSide);
    EXPECT_LE(peak, picture + picture / 4) << "bytes held at once, for a picture of " << picture;
  }
}

}  // namespace
}  // namespace delivered_previews
}  // namespace rv
