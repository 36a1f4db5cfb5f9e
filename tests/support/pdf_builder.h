// Small helpers for crafting PDF files in tests: objects are given as bodies and the helpers
// compute the offsets of the cross-reference data (a table with Build, tables, streams and
// object streams piece by piece with Writer), so fixtures stay readable; plus the encoded
// data such files hold and temporary files to put them in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace testpdf {

// "<<dict /Length n>>\nstream\n" + data + "\nendstream"; dict is the inside of the
// dictionary without the brackets.
std::string Stream(std::string_view dict, std::string_view data);

// Zlib-compressed data, for /Filter /FlateDecode streams.
std::string Deflate(std::string_view data);

// A zlib stream of one hand-made deflate block that inflates to at least `size` zero bytes
// (a literal, then 258-byte matches at two bits each: the format's largest ratio), built in
// no time for any size: the "decompression bomb" of hostile files.
std::string ZeroBomb(std::uint64_t size);

struct Options {
  std::string Header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::string TrailerExtra;   // added inside the trailer dictionary
  int Root = 1;               // /Root object number (0: none)
};

// A complete file: objects[i] is the body of object i + 1, generation 0; an empty body
// leaves that number free. Ends with a classic cross-reference table, trailer, startxref
// and %%EOF.
std::string Build(const std::vector<std::string>& objects, const Options& options = {});

// A one-page document whose page uses the given XObject resources; images[i] becomes
// object 4 + i and is named /Im<i+1> in the page's /XObject resources and painted by the
// page's content stream, the last object.
std::string OnePageWithImages(const std::vector<std::string>& images);

// Writes data to `name` in a fresh folder (MakeTempFolder) and returns its path; the caller
// removes the folder.
std::string WriteTempFile(std::string_view name, std::string_view data);

// A fresh empty folder under $TMPDIR (or /tmp), made with mkdtemp.
std::string MakeTempFolder();

// One cross-reference entry for Writer: type 'n' (Field2 offset, Field3 generation), 'f'
// (free) or 'c' (Field2 object stream number, Field3 index; a classic table, which has no
// such type, writes it as 'n').
struct XRefRow {
  int Number = 0;
  long long Field2 = 0;
  int Field3 = 0;
  char Type = 'n';
};

// Assembles a file piece by piece for fixtures that Build cannot express: several sections,
// cross-reference streams, hybrid files, damaged tables. Offsets are remembered per object.
class Writer {
 public:
  explicit Writer(std::string header = "%PDF-1.5\n");

  // Appends "number generation obj\n" + body + "\nendobj\n"; returns its offset.
  std::size_t Add(int number, std::string_view body, int generation = 0);
  void Append(std::string_view raw) { data_ += raw; }
  std::size_t Size() const { return data_.size(); }
  // Offset of the most recent Add of that number (0 when none).
  std::size_t OffsetOf(int number) const;
  // 'n' rows for the given numbers at their recorded offsets.
  std::vector<XRefRow> Rows(const std::vector<int>& numbers) const;

  // A classic section: "xref", one subsection per run of consecutive numbers (rows in any
  // order), 20-byte entries, then "trailer\n<<" + trailerEntries + ">>\n". Returns its offset.
  std::size_t Table(std::vector<XRefRow> rows, std::string_view trailerEntries);
  // A cross-reference stream as object `number` with /W widths, /Index from the runs of the
  // rows and the extra dictionary entries; Flate-compressed when compress. Returns its offset.
  std::size_t XRefStream(int number, std::vector<XRefRow> rows, std::vector<int> widths,
                         std::string_view dictEntries, bool compress = true);
  // "startxref\n" + offset + "\n%%EOF\n".
  void StartXRef(long long offset);

  const std::string& Data() const { return data_; }

 private:
  std::string data_;
  std::vector<std::pair<int, std::size_t>> offsets_;
};

// The body of an object stream (ISO 32000-1, 7.5.7) holding objects (number, text), in order.
std::string ObjectStream(const std::vector<std::pair<int, std::string>>& objects,
                         bool compress = true);

}  // namespace testpdf
