// Small helpers for crafting PDF files in tests: objects are given as bodies and the helper
// computes the offsets of the cross-reference table, so fixtures stay readable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testpdf {

// "<<dict /Length n>>\nstream\n" + data + "\nendstream"; dict is the inside of the
// dictionary without the brackets.
std::string Stream(std::string_view dict, std::string_view data);

// Zlib-compressed data, for /Filter /FlateDecode streams.
std::string Deflate(std::string_view data);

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
// page's content stream.
std::string OnePageWithImages(const std::vector<std::string>& images);

// Writes data to a fresh file under the test's temporary folder and returns its path.
std::string WriteTempFile(std::string_view name, std::string_view data);

// A fresh empty folder under the system temporary folder.
std::string MakeTempFolder();

}  // namespace testpdf
