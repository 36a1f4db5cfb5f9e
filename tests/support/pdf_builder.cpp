#include "support/pdf_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testpdf {

std::string Stream(std::string_view dict, std::string_view data) {
  std::string s = "<<";
  s += dict;
  s += " /Length " + std::to_string(data.size()) + ">>\nstream\n";
  s += data;
  s += "\nendstream";
  return s;
}

std::string Deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(size);
  return out;
}

std::string ZeroBomb(std::uint64_t size) {
  // RFC 1951 bits go least significant first; Huffman codes most significant bit first.
  std::string out("\x78\x9C", 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  auto put = [&](std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      buffer |= ((value >> i) & 1u) << bits;
      if (++bits == 8) {
        out.push_back(static_cast<char>(buffer));
        buffer = 0;
        bits = 0;
      }
    }
  };
  auto code = [&](std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1u, 1);
  };
  put(1, 1);   // BFINAL
  put(2, 2);   // dynamic Huffman codes
  put(29, 5);  // HLIT: 286 literal/length codes, up to 285 (length 258)
  put(0, 5);   // HDIST: one distance code
  put(14, 4);  // HCLEN: 18 code length codes, up to the one for length 1
  // Code length code lengths in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
  // 18 (runs of zeros) takes 1 bit, lengths 1 and 2 take 2 bits (codes 0, 10, 11).
  for (int length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2}) put(length, 3);
  auto zeros = [&](int run) {  // symbol 18: 11..138 zero lengths
    code(0, 1);
    put(run - 11, 7);
  };
  code(3, 2);  // literal 0: length 2
  zeros(138);
  zeros(117);  // literals 1..255 unused
  code(3, 2);  // 256, end of block: length 2
  zeros(28);   // lengths 257..284 unused
  code(2, 2);  // 285 (258 bytes): length 1
  code(2, 2);  // the one distance code (distance 1): length 1
  // Literal/length codes: 285 -> 0, literal 0 -> 10, 256 -> 11; distance 1 -> 0.
  code(2, 2);  // one zero byte to copy from
  std::uint64_t made = 1;
  for (; made < size; made += 258) put(0, 2);
  code(3, 2);  // end of block
  if (bits > 0) put(0, 8 - bits);
  // Adler-32 of `made` zero bytes: the sum stays 1, the sum of sums is the count.
  const std::uint32_t adler = static_cast<std::uint32_t>(made % 65521) << 16 | 1;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(adler >> shift));
  return out;
}

std::string Build(const std::vector<std::string>& objects, const Options& options) {
  std::string file = options.Header;
  std::vector<size_t> offsets(objects.size() + 1, 0);
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i].empty()) continue;
    offsets[i + 1] = file.size();
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t i = 1; i <= objects.size(); ++i) {
    if (objects[i - 1].empty()) {
      std::snprintf(entry, sizeof entry, "%010d %05d f \n", 0, 1);
    } else {
      std::snprintf(entry, sizeof entry, "%010zu %05d n \n", offsets[i], 0);
    }
    file += entry;
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1);
  if (options.Root > 0) file += " /Root " + std::to_string(options.Root) + " 0 R";
  file += options.TrailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

std::string OnePageWithImages(const std::vector<std::string>& images) {
  std::string xobjects;
  std::string content;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string name = "/Im" + std::to_string(i + 1);
    xobjects += name + " " + std::to_string(4 + i) + " 0 R ";
    content += "q 10 0 0 10 0 0 cm " + name + " Do Q\n";
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " +
          xobjects + ">> >> /Contents " + std::to_string(4 + images.size()) + " 0 R >>",
  };
  for (const std::string& image : images) objects.push_back(image);
  objects.push_back(Stream("", content));
  return Build(objects);
}

std::string MakeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/extractimg-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string WriteTempFile(std::string_view name, std::string_view data) {
  const std::string path = MakeTempFolder() + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

Writer::Writer(std::string header) : data_(std::move(header)) {}

std::size_t Writer::Add(int number, std::string_view body, int generation) {
  const std::size_t offset = data_.size();
  data_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
  data_ += body;
  data_ += "\nendobj\n";
  offsets_.emplace_back(number, offset);
  return offset;
}

std::size_t Writer::OffsetOf(int number) const {
  for (auto it = offsets_.rbegin(); it != offsets_.rend(); ++it) {
    if (it->first == number) return it->second;
  }
  return 0;
}

std::vector<XRefRow> Writer::Rows(const std::vector<int>& numbers) const {
  std::vector<XRefRow> rows;
  for (int number : numbers) {
    rows.push_back({number, static_cast<long long>(OffsetOf(number)), 0, 'n'});
  }
  return rows;
}

namespace {

// Runs of consecutive object numbers: (first, count) pairs over rows sorted by number.
std::vector<std::pair<int, int>> Runs(std::vector<XRefRow>& rows) {
  std::sort(rows.begin(), rows.end(),
            [](const XRefRow& a, const XRefRow& b) { return a.Number < b.Number; });
  std::vector<std::pair<int, int>> runs;
  for (const XRefRow& row : rows) {
    if (!runs.empty() && runs.back().first + runs.back().second == row.Number) {
      ++runs.back().second;
    } else {
      runs.emplace_back(row.Number, 1);
    }
  }
  return runs;
}

void PutBigEndian(std::string& out, long long value, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::size_t Writer::Table(std::vector<XRefRow> rows, std::string_view trailerEntries) {
  const std::size_t offset = data_.size();
  data_ += "xref\n";
  std::size_t next = 0;
  char entry[40];
  for (const auto& [first, count] : Runs(rows)) {
    data_ += std::to_string(first) + " " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i, ++next) {
      const XRefRow& row = rows[next];
      std::snprintf(entry, sizeof entry, "%010lld %05d %c \n", row.Field2, row.Field3,
                    row.Type == 'c' ? 'n' : row.Type);
      data_ += entry;
    }
  }
  data_ += "trailer\n<<";
  data_ += trailerEntries;
  data_ += ">>\n";
  return offset;
}

std::size_t Writer::XRefStream(int number, std::vector<XRefRow> rows, std::vector<int> widths,
                               std::string_view dictEntries, bool compress) {
  std::string index;
  for (const auto& [first, count] : Runs(rows)) {
    index += std::to_string(first) + " " + std::to_string(count) + " ";
  }
  std::string binary;
  for (const XRefRow& row : rows) {
    const int type = row.Type == 'f' ? 0 : row.Type == 'n' ? 1 : row.Type == 'c' ? 2 : 9;
    PutBigEndian(binary, type, widths.at(0));
    PutBigEndian(binary, row.Field2, widths.at(1));
    PutBigEndian(binary, row.Field3, widths.at(2));
  }
  std::string dict = " /Type /XRef /W [" + std::to_string(widths[0]) + " " +
                     std::to_string(widths[1]) + " " + std::to_string(widths[2]) + "] /Index [" +
                     index + "]";
  dict += dictEntries;
  if (compress) {
    dict += " /Filter /FlateDecode";
    binary = Deflate(binary);
  }
  return Add(number, Stream(dict, binary));
}

void Writer::StartXRef(long long offset) {
  data_ += "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
}

std::string ObjectStream(const std::vector<std::pair<int, std::string>>& objects,
                         bool compress) {
  std::string head;
  std::string body;
  for (const auto& [number, text] : objects) {
    head += std::to_string(number) + " " + std::to_string(body.size()) + " ";
    body += text + "\n";
  }
  std::string dict = " /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                     std::to_string(head.size());
  std::string data = head + body;
  if (compress) {
    dict += " /Filter /FlateDecode";
    data = Deflate(data);
  }
  return Stream(dict, data);
}

}  // namespace testpdf
