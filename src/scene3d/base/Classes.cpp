/*
 * Runtime for the object model: name-path and assignment fallbacks, component ownership with
 * two-way free-notification links, the class registry wrappers, memory and read-only file streams,
 * and the tagged-value encoding. TWriter and TReader share one protocol: an object's
 * DefineStoredProperties names each property; the writer emits those that have data, and the
 * reader, positioned on one property name, lets only the matching definition consume it. Length
 * fields are always checked against the remaining bytes before anything is allocated.
 */
#include "scene3d/base/Classes.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "common/CodePage.h"
#include "common/InputFileStream.h"

namespace gl3d {

// Integers and UTF-16 units are memcpy'd between memory and the stream, so a big-endian host would
// read and write them byte-swapped.
static_assert(std::endian::native == std::endian::little, "archives are little-endian and copied raw");

namespace {

// Only ASCII letters are folded; bytes from 0x80 up must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

[[noreturn]] void StreamReadError() { throw EReadError("Stream read error"); }

// A 32-bit length that must fit in the bytes that remain (unitSize bytes per unit).
int64_t ReadCheckedLength(TStream& stream, int64_t unitSize) {
  uint32_t n = 0;
  stream.ReadBuffer(&n, 4);
  // Example: 1000 units of 2 bytes with 1500 bytes left gives 2000 > 1500 and fails before any
  // allocation; n is at most 2^32, so the 64-bit product cannot overflow.
  if (static_cast<int64_t>(n) * unitSize > stream.Remaining()) StreamReadError();
  return n;
}

std::string ReadBytes(TStream& stream, int64_t n) {
  std::string s(static_cast<size_t>(n), '\0');
  if (n > 0) stream.ReadBuffer(s.data(), n);
  return s;
}

}  // namespace

// ---- TPersistent ----

void TPersistent::Assign(const TPersistent* source) {
  // A null source is reported as "nil" through this object's own AssignError.
  if (source)
    source->AssignTo(this);
  else
    AssignError(nullptr);
}

// The message names this object as the source and dest as the target.
void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  throw EConvertError(std::string("Cannot assign a ") + (source ? source->ClassName() : "nil") + " to a " +
                      ClassName());
}

std::string TPersistent::GetNamePath() const {
  std::string result = ClassName();
  if (TPersistent* owner = GetOwner()) {
    const std::string s = owner->GetNamePath();
    // An owner whose path is empty adds no dot or prefix.
    if (!s.empty()) result = s + "." + result;
  }
  return result;
}

void TPersistent::DefineStoredProperties(TFiler&) {}

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) : owner_(nullptr) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Marking the whole owned tree first lets every descendant see IsDestroying before anything is
  // freed.
  Destroying();
  RemoveFreeNotifications();
  while (!components_.empty()) {
    TComponent* c = components_.back();
    components_.pop_back();
    // Clearing owner_ first keeps the child's destructor from calling RemoveComponent on this list
    // while it is being emptied.
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) {
  // Inserting a component that is already owned here does nothing, so the list never holds it
  // twice and no second opInsert is sent.
  if (!component || component->owner_ == this) return;
  if (component->owner_) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // A component with another owner is left alone.
  if (!component || component->owner_ != this) return;
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it != components_.end()) components_.erase(it);
  component->owner_ = nullptr;
  Notification(component, opRemove);
}

void TComponent::SetReading(bool reading) {
  if (reading)
    state_ |= ComponentStateBit(csReading);
  else
    state_ &= static_cast<TComponentState>(~ComponentStateBit(csReading));
}

void TComponent::Loaded() { state_ &= static_cast<TComponentState>(~ComponentStateBit(csLoading)); }

void TComponent::Destroying() {
  // Stops at an already marked component, so repeated calls do not walk the subtree again.
  if (IsDestroying()) return;
  state_ |= ComponentStateBit(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  // Each side's list is checked for duplicates, so repeated calls keep one link; a self-link is
  // ignored.
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  auto& theirs = component->freeNotifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  std::erase(freeNotifies_, component);
  std::erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // The base drops only this side's entry; opInsert changes nothing.
  if (operation == opRemove && component) std::erase(freeNotifies_, component);
}

void TComponent::RemoveFreeNotifications() {
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    // The other side's entry goes before it is notified, so the link is already gone from both
    // lists while its handler runs.
    std::erase(other->freeNotifies_, this);
    other->Notification(this, opRemove);
  }
}

void TComponent::ReadState(TReader& reader) {
  SetReading(true);
  // csReading is cleared on both the normal and the exception path.
  try {
    reader.ReadDefinedProperties(*this);
  } catch (...) {
    SetReading(false);
    throw;
  }
  SetReading(false);
}

// ---- Class registry ----

void RegisterClass(const std::string& name, TPersistentClassRegistry::Factory factory) {
  TPersistentClassRegistry::Instance().Register(name, std::move(factory));
}

void UnRegisterClass(const std::string& name) { TPersistentClassRegistry::Instance().Unregister(name); }

std::unique_ptr<TPersistent> TryCreateRegisteredClass(const std::string& name) {
  return TPersistentClassRegistry::Instance().TryCreate(name);
}

std::unique_ptr<TPersistent> CreateRegisteredClass(const std::string& name) {
  return TPersistentClassRegistry::Instance().Create(name);
}

bool IsClassRegistered(const std::string& name) {
  return TPersistentClassRegistry::Instance().IsRegistered(name);
}

// ---- Streams ----

int64_t TStream::Size() {
  // The size comes from seeking to the end and back; Seek returns the new position.
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

int64_t TStream::Remaining() {
  // Clamped because Seek may leave the position past the end.
  const int64_t r = Size() - Position();
  return r > 0 ? r : 0;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A count of 0 succeeds without calling Read; a negative count or a short read fails.
  if (count < 0 || (count > 0 && Read(buffer, count) != count)) StreamReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0 || (count > 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  // A position at or past the end reads nothing.
  if (count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // Writing past the end grows the buffer; a gap left by seeking beyond the end is filled with
  // zero bytes by the resize.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  // A negative result is clamped to 0; positions past the end are kept.
  int64_t p = origin == soBeginning ? offset : (origin == soCurrent ? position_ + offset : Size() + offset);
  position_ = p < 0 ? 0 : p;
  return position_;
}

TFileStream::TFileStream(const std::string& fileName)
    : file_(common::OpenInputFile(fileName)), fileName_(fileName) {
  // The open routine does not throw on failure here; the stream checks IsOpen and raises with the
  // routine's reason text.
  if (!file_.IsOpen()) throw EFOpenError(common::CannotOpenText(file_, fileName));
}

TFileStream::~TFileStream() = default;

int64_t TFileStream::Read(void* buffer, int64_t count) { return common::ReadOn(file_, position_, buffer, count); }

// Every write raises, so the stream is read-only.
int64_t TFileStream::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t p =
      origin == soBeginning ? offset : (origin == soCurrent ? position_ + offset : Size() + offset);
  position_ = p < 0 ? 0 : p;
  return position_;
}

// ---- Tagged values ----

void WriteTaggedInteger(TStream& stream, int32_t value) {
  uint8_t buf[5];
  size_t n;
  // Example: 200 needs the 16-bit form and is written as tag 3 and bytes C8 00; 40000 takes the
  // 5-byte form.
  if (value >= -128 && value <= 127) {
    buf[0] = vaInt8;
    const int8_t v = static_cast<int8_t>(value);
    std::memcpy(buf + 1, &v, 1);
    n = 2;
  } else if (value >= -32768 && value <= 32767) {
    buf[0] = vaInt16;
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(buf + 1, &v, 2);
    n = 3;
  } else {
    buf[0] = vaInt32;
    std::memcpy(buf + 1, &value, 4);
    n = 5;
  }
  stream.WriteBuffer(buf, static_cast<int64_t>(n));
}

// The reference conversion from UTF-8 to UTF-16 that old writers and readers agree on: the
// number of trailing bytes comes from the lead byte alone, trailing bytes are not checked for
// their 10xxxxxx pattern and overlong forms are accepted. A sequence cut off by the end of the
// text and any value above U+10FFFF become U+FFFD.
std::u16string DecodeArchiveUtf8(std::string_view bytes) {
  static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                           0x03C82080u, 0xFA082080u, 0x82082080u};
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    // Lead bytes below 0xC0, stray continuation bytes included, count as one-byte sequences: byte
    // 0x80 becomes U+0080.
    const int extra = lead < 0xC0   ? 0
                      : lead < 0xE0 ? 1
                      : lead < 0xF0 ? 2
                      : lead < 0xF8 ? 3
                      : lead < 0xFC ? 4
                                    : 5;
    // Example: a three-byte lead with only two bytes left gives i + 2 >= n, so one U+FFFD is
    // written and the remaining bytes are dropped.
    if (i + static_cast<size_t>(extra) >= n) {
      out.push_back(u'\uFFFD');
      break;
    }
    uint32_t ch = 0;  // wraps exactly as the 32-bit reference does
    for (int k = 0; k <= extra; ++k) {
      ch += static_cast<uint8_t>(bytes[i++]);
      if (k < extra) ch <<= 6;
    }
    // The shifted sum still carries the lead and continuation marker bits; subtracting the table
    // entry for this length removes them.
    ch -= kOffsets[extra];
    if (ch <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(ch));
    } else if (ch > 0x10FFFF) {
      out.push_back(u'\uFFFD');
    } else {
      // Example: U+1F600 leaves 0xF600, giving the high unit 0x3D + 0xD800 = 0xD83D and the low
      // unit 0x200 + 0xDC00 = 0xDE00.
      ch -= 0x10000;
      out.push_back(static_cast<char16_t>((ch >> 10) + 0xD800));
      out.push_back(static_cast<char16_t>((ch & 0x3FF) + 0xDC00));
    }
  }
  return out;
}

std::string ReadTaggedStringBody(TStream& stream, uint8_t tag) {
  switch (tag) {
    case vaString: {
      uint8_t n = 0;
      stream.ReadBuffer(&n, 1);
      // The one-byte length is checked the same way as the 32-bit lengths.
      if (n > stream.Remaining()) StreamReadError();
      return common::Cp1252ToUtf8(ReadBytes(stream, n));
    }
    case vaLString:
      return common::Cp1252ToUtf8(ReadBytes(stream, ReadCheckedLength(stream, 1)));
    case vaWString: {
      const int64_t n = ReadCheckedLength(stream, 2);
      std::u16string s(static_cast<size_t>(n), u'\0');
      // The raw bytes land in the UTF-16 buffer, which relies on the little-endian check at the
      // top.
      if (n > 0) stream.ReadBuffer(s.data(), n * 2);
      return common::Utf16ToUtf8(s);
    }
    case vaUTF8String:
      return common::Utf16ToUtf8(DecodeArchiveUtf8(ReadBytes(stream, ReadCheckedLength(stream, 1))));
    default:
      throw EReadError("Invalid string value");
  }
}

// ---- TWriter ----

void TWriter::WriteValue(TValueType value) {
  const uint8_t b = value;
  stream_.WriteBuffer(&b, 1);
}

void TWriter::WriteString(const std::string& value) {
  // The output is built from the round trip through UTF-16, so the bytes written are those of the
  // re-encoded text.
  const std::u16string wide = common::Utf8ToUtf16(value);
  const std::string utf8 = common::Utf16ToUtf8(wide);
  // Example: "abc" is 3 bytes against 2 * 3 and uses tag 6; "é" is 2 bytes against 2 * 1 and uses
  // tag 18; "éa" is 3 bytes against 4 and has a high byte, so it uses tag 20.
  if (utf8.size() < 2 * wide.size()) {
    const bool high = std::any_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) != 0; });
    const uint32_t n = static_cast<uint32_t>(utf8.size());
    if (high) {
      WriteValue(vaUTF8String);
      Write(&n, 4);
    } else if (n > 255) {
      WriteValue(vaLString);
      Write(&n, 4);
    } else {
      WriteValue(vaString);
      const uint8_t b = static_cast<uint8_t>(n);
      Write(&b, 1);
    }
    Write(utf8.data(), n);
  } else {
    WriteValue(vaWString);
    const uint32_t n = static_cast<uint32_t>(wide.size());
    Write(&n, 4);
    Write(wide.data(), static_cast<int64_t>(n) * 2);
  }
}

void TWriter::WritePropName(const std::string& name) {
  const std::string bytes = common::Utf8ToCp1252(name);
  // Longer names are cut to their first 255 bytes.
  const uint8_t n = static_cast<uint8_t>(std::min<size_t>(bytes.size(), 255));
  Write(&n, 1);
  Write(bytes.data(), n);
}

void TWriter::WriteDefinedProperties(TPersistent& object) {
  object.DefineStoredProperties(*this);
  WriteListEnd();
}

void TWriter::DefineProperty(const std::string& name, TReaderProc, TWriterProc writeData, bool hasData) {
  // A property without data or without a writer writes nothing, not even its name.
  if (!hasData || !writeData) return;
  WritePropName(name);
  writeData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& name, TStreamProc, TStreamProc writeData,
                                   bool hasData) {
  if (!hasData || !writeData) return;
  WritePropName(name);
  WriteValue(vaBinary);
  TMemoryStream data;
  writeData(data);
  // The binary length is stored as 32 bits.
  const uint32_t n = static_cast<uint32_t>(data.Size());
  Write(&n, 4);
  Write(data.DataString().data(), n);
}

// ---- TReader ----

void TReader::PropValueError() { throw EReadError("Invalid property value"); }

TValueType TReader::ReadValue() {
  uint8_t b = 0;
  stream_.ReadBuffer(&b, 1);
  return static_cast<TValueType>(b);
}

TValueType TReader::NextValue() {
  const TValueType v = ReadValue();
  // Peeks by seeking one byte back, so the stream must allow seeking backwards.
  stream_.Seek(-1, soCurrent);
  return v;
}

int32_t TReader::ReadInteger() {
  switch (ReadValue()) {
    case vaInt8: {
      int8_t v;
      Read(&v, 1);
      return v;
    }
    case vaInt16: {
      int16_t v;
      Read(&v, 2);
      return v;
    }
    case vaInt32: {
      int32_t v;
      Read(&v, 4);
      return v;
    }
    default:
      // PropValueError never returns, so no value follows.
      PropValueError();
  }
}

bool TReader::ReadBoolean() {
  const TValueType v = ReadValue();
  if (v != vaTrue && v != vaFalse) PropValueError();
  return v == vaTrue;
}

std::string TReader::ReadString() {
  const TValueType v = ReadValue();
  if (v != vaString && v != vaLString && v != vaWString && v != vaUTF8String) PropValueError();
  return ReadTaggedStringBody(stream_, v);
}

void TReader::ReadListBegin() {
  if (ReadValue() != vaList) PropValueError();
}

void TReader::ReadListEnd() {
  if (ReadValue() != vaNull) PropValueError();
}

std::string TReader::ReadPropName() {
  uint8_t n = 0;
  Read(&n, 1);
  if (n > stream_.Remaining()) StreamReadError();
  return common::Cp1252ToUtf8(ReadBytes(stream_, n));
}

void TReader::ReadDefinedProperties(TPersistent& object) {
  // Each pass reads one name and offers it to all the object's definitions; the one whose name
  // matches sets propRead_ and consumes the value.
  while (!EndOfList()) {
    propName_ = ReadPropName();
    propRead_ = false;
    object.DefineStoredProperties(*this);
    if (!propRead_) throw EReadError("Property " + propName_ + " does not exist");
  }
  ReadListEnd();
}

void TReader::DefineProperty(const std::string& name, TReaderProc readData, TWriterProc, bool) {
  // The first case-insensitive match wins; later definitions with the same name are skipped.
  if (propRead_ || !readData || !SameText(name, propName_)) return;
  propRead_ = true;
  readData(*this);
}

void TReader::DefineBinaryProperty(const std::string& name, TStreamProc readData, TStreamProc, bool) {
  if (propRead_ || !readData || !SameText(name, propName_)) return;
  propRead_ = true;
  if (ReadValue() != vaBinary) PropValueError();
  // The payload is copied into a memory stream, so readData cannot read past the property's own
  // bytes.
  TMemoryStream data(ReadBytes(stream_, ReadCheckedLength(stream_, 1)));
  readData(data);
}

}  // namespace gl3d
