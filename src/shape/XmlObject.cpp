#include "shape/XmlObject.h"

#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "common/NumberText.h"
#include "settings/AppSettings.h"
#include "shape/ObjFile.h"
#include "shape/FileFormatSettings.h"
#include "shape/OutputNames.h"
#include "shape/ShapeReadCopy.h"
#include "shape/ShapeText.h"
#include "shape/model/uScPrim.h"
#include "shape/model/uScSelect.h"

namespace shape {

std::string AuthorName;

namespace counting {
thread_local int64_t XmlGroupPointVisits = 0;
}  // namespace counting

namespace {

class EXmlReadError : public common::Exception {
 public:
  using common::Exception::Exception;
};

void AppendAttribute(TTextAppender& out, const char* name, int64_t value) {
  out += ' ';
  out += name;
  out += "=\"";
  out.Int(value);
  out += '"';
}

void AppendPointLine(TTextAppender& out, int32_t left, int32_t top, const TDbl3D& p) {
  out += "    <value";
  AppendAttribute(out, "left", left);
  AppendAttribute(out, "top", top);
  out += '>';
  for (int k = 0; k < 3; ++k) {
    if (k > 0) out += ' ';
    out.Fixed(p[k], 8);
  }
  out += "</value>";
}

void AppendMarkLine(TTextAppender& out, int32_t left, int32_t top) {
  out += "    <value";
  AppendAttribute(out, "left", left);
  AppendAttribute(out, "top", top);
  out += " />";
}

// Group ids in the order they are first met, columns outer, rows inner.
std::vector<int32_t> GroupIdsInOrder(const TCS& cs) {
  std::vector<int32_t> ids;
  std::set<int32_t> seen;
  for (int32_t i = 0; i < cs.CPMaxI; ++i)
    for (int32_t j = 0; j < cs.CPMaxJ; ++j) {
      const int32_t id = cs.GP[i][j];
      if (id != -1 && seen.insert(id).second) ids.push_back(id);
    }
  return ids;
}

// ---- reading ----

// The text of an element with its descendants, as the document model's text property gives it
// (walked without recursion: the nesting comes from the file).
std::string ElementText(const pugi::xml_node& element) {
  const pugi::xml_node first = element.first_child();
  if (first && !first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
    return first.value();
  std::string text;
  pugi::xml_node n = first;
  while (n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != element && !n.next_sibling()) n = n.parent();
    if (!n || n == element) break;
    n = n.next_sibling();
  }
  return text;
}

// An integer attribute; `fallback` when it is missing or no number.
int32_t IntAttribute(const pugi::xml_node& element, const char* name, int32_t fallback) {
  const pugi::xml_attribute a = element.attribute(name);
  return a ? common::StrToIntDef(a.value(), fallback) : fallback;
}

// The grid point a "value" element names, or false when it lies outside the grid.
bool ValuePoint(const pugi::xml_node& value, const TCS& cs, int32_t& left, int32_t& top) {
  left = IntAttribute(value, "left", -1);
  top = IntAttribute(value, "top", -1);
  return left >= 0 && left < cs.CPMaxI && top >= 0 && top < cs.CPMaxJ;
}

// NewGroupId over a whole document without a scan of the grid per group: the number of points of
// every id that can be the answer (0 up to the number of points) and the set of those not used.
class TGroupIdPool {
 public:
  explicit TGroupIdPool(const TCS& cs) : points_(cs.CPMaxI * cs.CPMaxJ), count_(points_ + 1, 0) {
    counting::GroupIdPointVisits += points_;
    for (int32_t i = 0; i < cs.CPMaxI; ++i)
      for (int32_t j = 0; j < cs.CPMaxJ; ++j) Add(cs.GP[i][j], 1);
    for (int32_t id = 0; id <= points_; ++id)
      if (count_[id] == 0) free_.insert(id);
  }
  int32_t NewId() const { return *free_.begin(); }
  // GP of one point changes from `from` to `to`.
  void Move(int32_t from, int32_t to) {
    Add(from, -1);
    Add(to, 1);
  }

 private:
  void Add(int32_t id, int delta) {
    if (id < 0 || id > points_) return;
    int32_t& c = count_[id];
    if (c == 0 && delta > 0) free_.erase(id);
    c += delta;
    if (c == 0) free_.insert(id);
  }

  int32_t points_;
  std::vector<int32_t> count_;
  std::set<int32_t> free_;
};

void ReadObjectElement(const pugi::xml_node& e, TCS& cs) {
  cs.ScType = XmlNameToStitchType(e.attribute("stitching_type").value());
  const int32_t width = IntAttribute(e, "width", cs.CPMaxI);
  const int32_t height = IntAttribute(e, "height", cs.CPMaxJ);
  // The record holds at most 257 x 257 points.
  if (width < 2 || width > kGridMax)
    throw EXmlReadError("The width " + std::to_string(width) + " is outside 2 to 257.");
  if (height < 2 || height > kGridMax)
    throw EXmlReadError("The height " + std::to_string(height) + " is outside 2 to 257.");
  cs.CPMaxI = width;
  cs.CPMaxJ = height;
  SetGridSize(cs);
}

void ReadSizeElement(const pugi::xml_node& e, double size[3]) {
  const char* names[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    const pugi::xml_attribute a = e.attribute(names[k]);
    double v;
    if (a && FileFormatSettings.TryStrToFloat(a.value(), v)) size[k] = v;
  }
}

// Applies the children of the document element to the work copy; `size` takes xyz_size.
void ReadDocumentElements(const pugi::xml_node& root, TCS& cs, double size[3], bool& sizeRead) {
  std::unique_ptr<TGroupIdPool> pool;  // built at the first group, again after a new grid size
  int32_t left = 0, top = 0;
  for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling()) {
    if (e.type() != pugi::node_element) continue;
    const std::string_view name = e.name();
    if (name == "object") {
      ReadObjectElement(e, cs);
      pool.reset();
    } else if (name == "xyz_size") {
      ReadSizeElement(e, size);
      sizeRead = true;
    } else if (name == "vertex") {
      for (pugi::xml_node v = e.child("value"); v; v = v.next_sibling("value"))
        if (ValuePoint(v, cs, left, top)) cs.CP[left][top] = ParseXmlPoint(ElementText(v));
    } else if (name == "vertex_locked") {
      for (pugi::xml_node v = e.child("value"); v; v = v.next_sibling("value"))
        if (ValuePoint(v, cs, left, top)) cs.RP[left][top] = true;
    } else if (name == "vertex_group") {
      if (!e.first_child()) continue;
      if (!pool) pool = std::make_unique<TGroupIdPool>(cs);
      const int32_t id = pool->NewId();
      for (pugi::xml_node v = e.child("value"); v; v = v.next_sibling("value"))
        if (ValuePoint(v, cs, left, top)) {
          pool->Move(cs.GP[left][top], id);
          cs.GP[left][top] = id;
        }
    }
  }
}

constexpr char kNotXml[] = "It is not an XML file.";

// The largest file a shape's document can be, with room to spare: every point of the largest grid
// (257 x 257) with its value line, locked and in a group, well within 1 KiB. A file larger than
// that is refused before it is read.
constexpr int64_t kXmlMaxBytes = int64_t{kGridMax} * kGridMax * 1024;

// Whether the first bytes can open an XML document: after a byte-order mark and blanks, "<"; a
// UTF-16 or UTF-32 text (by its mark, or a "<" beside a zero byte) is left to the parser. A file
// that gives no answer in its first bytes (blanks alone) is left to the parser too.
bool LooksLikeXml(std::string_view first) {
  auto starts = [&](std::string_view mark) { return first.substr(0, mark.size()) == mark; };
  if (starts("\xFE\xFF") || starts("\xFF\xFE") || starts(std::string_view("\0\0\xFE\xFF", 4)) ||
      starts(std::string_view("<\0", 2)) || starts(std::string_view("\0<", 2)))
    return true;
  if (starts("\xEF\xBB\xBF")) first.remove_prefix(3);
  const size_t at = first.find_first_not_of(" \t\r\n");
  return at == std::string_view::npos || first[at] == '<';
}

// Why the text is no well-formed document, as a sentence like the other readers' reasons: text
// without an element is no XML; a document whose error lies on its last line was cut short (the
// program writes one element a line, and a cut leaves elements open or one of them unfinished
// there); any other error is damage.
std::string ParseFailure(const pugi::xml_parse_result& parsed, std::string_view text) {
  if (parsed.status == pugi::status_no_document_element) return "It is not an XML file.";
  const size_t last = text.find_last_not_of(" \t\r\n");
  const size_t lineBreak = last == std::string_view::npos ? std::string_view::npos : text.find_last_of("\r\n", last);
  const size_t lastLine = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
  if (parsed.offset >= 0 && static_cast<size_t>(parsed.offset) >= lastLine) return "The file is cut short.";
  return "A part of it is damaged.";
}

void ReadXmlInto(TCS& cs, const common::TInputFile& file, bool resetFirst, double size[3], bool& sizeRead) {
  if (resetFirst) ResetDefaultShape(cs);
  std::string text;
  try {
    text = LoadTextFile(file, kXmlMaxBytes, LooksLikeXml);
  } catch (const EFileRefused& refused) {
    throw EXmlReadError(refused.TooLarge ? kFileTooLarge : kNotXml);
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) throw EXmlReadError(ParseFailure(parsed, text));
  const pugi::xml_node root = doc.document_element();
  if (!root || std::string_view(root.name()) != "document") throw EXmlReadError("document not found.");
  if (std::string_view(root.attribute("version").value()) != kXmlVersion)
    throw EXmlReadError("DURIM header not found.");
  ReadDocumentElements(root, cs, size, sizeRead);
}

}  // namespace

std::string StitchTypeToXmlName(TScType type) {
  switch (type) {
    case SCTYPE_SPHERE:
      return "Sphere";
    case SCTYPE_TORUS:
      return "Torus";
    case SCTYPE_PLANE:
      return "Plane";
    case SCTYPE_CYLINDER:
      return "Cylinder";
    default:
      return "None";
  }
}

TScType XmlNameToStitchType(const std::string& name) {
  if (name == "Torus") return SCTYPE_TORUS;
  if (name == "Plane") return SCTYPE_PLANE;
  if (name == "Cylinder") return SCTYPE_CYLINDER;
  return SCTYPE_SPHERE;
}

TDbl3D ParseXmlPoint(const std::string& text) {
  std::string_view words[3];
  int count = 0;
  size_t p = 0;
  const size_t n = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (p < n) {
    while (p < n && blank(text[p])) ++p;
    if (p >= n) break;
    const size_t start = p;
    while (p < n && !blank(text[p])) ++p;
    if (count < 3) words[count] = std::string_view(text).substr(start, p - start);
    if (++count > 3) break;
  }
  if (count != 3) return {0, 0, 0};
  return {FileFormatSettings.StrToFloatDef(words[0], 0), FileFormatSettings.StrToFloatDef(words[1], 0), FileFormatSettings.StrToFloatDef(words[2], 0)};
}

std::string XmlTagLine(const std::string& name) { return "  <" + name + ">"; }

std::string XmlObjectLine(TScType type, int32_t width, int32_t height) {
  std::string line;
  TTextAppender out(line);
  out += "  <object stitching_type=\"" + StitchTypeToXmlName(type) + "\"";
  AppendAttribute(out, "width", width);
  AppendAttribute(out, "height", height);
  out += " />";
  out.Flush();
  return line;
}

std::string XmlSizeLine(double x, double y, double z) {
  std::string out = "  <xyz_size";
  const char* names[3] = {"x", "y", "z"};
  const double values[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    out += ' ';
    out += names[k];
    out += "=\"";
    FileFormatSettings.AppendFixed(out, values[k], 1);
    out += '"';
  }
  out += " />";
  return out;
}

std::string XmlPointLine(int32_t left, int32_t top, const TDbl3D& p) {
  std::string line;
  TTextAppender out(line);
  AppendPointLine(out, left, top, p);
  out.Flush();
  return line;
}

std::string XmlMarkLine(int32_t left, int32_t top) {
  std::string line;
  TTextAppender out(line);
  AppendMarkLine(out, left, top);
  out.Flush();
  return line;
}

void WriteXmlObject(const TCS& cs, std::string& fileName) {
  const int32_t I = std::clamp(cs.CPMaxI, 2, kGridMax);
  const int32_t J = std::clamp(cs.CPMaxJ, 2, kGridMax);
  std::string text;
  text.reserve(static_cast<size_t>(I) * J * 70 + 512);
  {
    TTextAppender out(text);
    auto line = [&](std::string_view piece) {
      out += piece;
      out += kLineEnd;
    };
    line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(std::string("<document version=\"") + kXmlVersion + "\">");
    line("<author>" + XmlEscaped(AuthorName) + "</author>");
    line(XmlObjectLine(cs.ScType, I, J));
    line(XmlSizeLine(settings::ObjectSize[0], settings::ObjectSize[1], settings::ObjectSize[2]));
    line(XmlTagLine("vertex"));
    for (int32_t j = 0; j < J; ++j)
      for (int32_t i = 0; i < I; ++i) {
        AppendPointLine(out, i, j, cs.CP[i][j]);
        out += kLineEnd;
      }
    line(XmlTagLine("/vertex"));
    line(XmlTagLine("vertex_locked"));
    for (int32_t j = 0; j < J; ++j)
      for (int32_t i = 0; i < I; ++i)
        if (cs.RP[i][j]) {
          AppendMarkLine(out, i, j);
          out += kLineEnd;
        }
    line(XmlTagLine("/vertex_locked"));
    // The points of every group, rows outer and columns inner, gathered in one pass over the
    // grid: a pass per group would cost the whole grid for each of thousands of groups.
    const std::vector<int32_t> ids = GroupIdsInOrder(cs);
    std::unordered_map<int32_t, size_t> order;
    order.reserve(ids.size());
    for (size_t k = 0; k < ids.size(); ++k) order.emplace(ids[k], k);
    std::vector<std::vector<std::pair<int32_t, int32_t>>> members(ids.size());
    counting::XmlGroupPointVisits += static_cast<int64_t>(I) * J;
    for (int32_t j = 0; j < J; ++j)
      for (int32_t i = 0; i < I; ++i)
        if (cs.GP[i][j] != -1) {
          const auto found = order.find(cs.GP[i][j]);
          if (found != order.end()) members[found->second].emplace_back(i, j);
        }
    for (size_t k = 0; k < ids.size(); ++k) {
      out += "  <vertex_group";
      AppendAttribute(out, "id", ids[k]);
      line(">");
      for (const auto& [i, j] : members[k]) {
        AppendMarkLine(out, i, j);
        out += kLineEnd;
      }
      line(XmlTagLine("/vertex_group"));
    }
    line("</document>");
  }
  const std::string name = MakeUniqueFileName(fileName, ".xml");
  StoreTextFile(name, text, ChangeFileExt(fileName, ".xml"));
  fileName = name;
}

bool ReadXmlObject(TCS& cs, const std::string& fileName, bool resetFirst) {
  common::TInputFile file;
  try {
    file = OpenFileToRead(fileName);
  } catch (const std::exception& e) {
    if (IFilePrompts* prompts = GetFilePrompts())
      prompts->ShowMessage(std::string("XML Read Error: ") + e.what());
    return false;
  }
  return ReadXmlObject(cs, file, resetFirst);
}

bool ReadXmlObject(TCS& cs, const common::TInputFile& file, bool resetFirst) {
  TShapeReadCopy copy(cs);
  double size[3] = {settings::ObjectSize[0], settings::ObjectSize[1], settings::ObjectSize[2]};
  bool sizeRead = false;
  try {
    ReadXmlInto(copy.Work(), file, resetFirst, size, sizeRead);
  } catch (const std::exception& e) {
    if (IFilePrompts* prompts = GetFilePrompts())
      prompts->ShowMessage(std::string("XML Read Error: ") + e.what());
    return false;
  }
  TCS& work = copy.Work();
  CopySeams(work, 0);
  // As for a shape that fits the cube nothing is scaled: with "MaximizeWithSymmetry" every
  // reopening would shrink the shape by 1/128, since the file holds the points unscaled.
  FitShapeToCube(work, false);
  copy.Commit(cs);
  if (sizeRead) {
    for (int k = 0; k < 3; ++k) settings::ObjectSize[k] = size[k];
    settings::NormalizeAxisScales();
  }
  return true;
}

}  // namespace shape
