#include "support/pdf_builder.h"

#include <zlib.h>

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

}  // namespace testpdf
