// A small JSON reader for tests (RFC 8259): objects, arrays, strings, numbers, booleans and
// null. Object members keep their order; lookups of absent keys or indexes give a null value
// instead of throwing, so chained lookups read naturally:
//
//   const testjson::Value manifest = testjson::ParseFile(path);
//   int pages = manifest["pdfs"]["a.pdf"]["pages"].AsInt();
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testjson {

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind GetKind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsBool() const { return kind_ == Kind::Bool; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsArray() const { return kind_ == Kind::Array; }
  bool IsObject() const { return kind_ == Kind::Object; }

  // Values of the other kinds read as false, 0 or empty.
  bool AsBool() const { return kind_ == Kind::Bool && bool_; }
  double AsNumber() const { return kind_ == Kind::Number ? number_ : 0; }
  int AsInt() const { return static_cast<int>(AsNumber()); }
  const std::string& AsString() const { return string_; }

  // Items of an array, members of an object; 0 for other kinds.
  std::size_t Size() const;
  // Array item; a null value when out of range or not an array.
  const Value& operator[](std::size_t index) const;
  // Also for int literals, which would otherwise be ambiguous with the key forms.
  const Value& operator[](int index) const {
    return index < 0 ? (*this)[Items().size()] : (*this)[static_cast<std::size_t>(index)];
  }
  // Object member; a null value when absent or not an object.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  bool Has(std::string_view key) const;
  const std::vector<Value>& Items() const { return items_; }
  const std::vector<std::pair<std::string, Value>>& Members() const { return members_; }

  static Value Bool(bool value);
  static Value Number(double value);
  static Value String(std::string value);
  static Value Array(std::vector<Value> items);
  static Value Object(std::vector<std::pair<std::string, Value>> members);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
};

// The value of a whole JSON text; nullopt when it is malformed or nests deeper than 512.
std::optional<Value> Parse(std::string_view text);
// Parse of a file's contents; throws std::runtime_error when it cannot be read or parsed.
Value ParseFile(const std::string& path);

}  // namespace testjson
