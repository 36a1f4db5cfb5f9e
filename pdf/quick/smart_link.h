// TSmartPDFLink: one file opened by the quick reader, the handle that the facade's direct
// access hands out. It ties the reader, the info and the document together and records why
// an open failed.
//
// Ownership: the link owns its reader, info and document and frees them with itself (the
// document first, the reader last). It views the data it was made over without copying;
// the caller keeps those bytes alive and unchanged for the link's life. Construction never
// throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/quick/smart_document.h"
#include "pdf/quick/smart_info.h"
#include "pdf/quick/smart_reader.h"

// Failure texts.
inline constexpr std::string_view kSmartBadStructure = "BadStructure";
inline constexpr std::string_view kSmartBadPassword = "BadPassword";

class TSmartPDFLink {
 public:
  // Opens the data with the password. Afterwards Success() tells the outcome; on failure
  // FailureText() is kSmartBadStructure (no header, no usable cross-reference data),
  // kSmartBadPassword (the password opens neither as user nor as owner), or empty (an
  // /Encrypt dictionary without a version), and the reader and info are freed.
  TSmartPDFLink(std::string_view data, std::string_view password);
  // The link views its data: a temporary would be gone before the first object is read.
  TSmartPDFLink(std::string&& data, std::string_view password) = delete;
  ~TSmartPDFLink();
  TSmartPDFLink(const TSmartPDFLink&) = delete;
  TSmartPDFLink& operator=(const TSmartPDFLink&) = delete;

  bool Success() const { return success_; }
  const std::string& FailureText() const { return failureText_; }
  // nullptr unless Success().
  TSmartPDFReader* Reader() const { return reader_.get(); }
  TSmartPDFInfo* Info() const { return info_.get(); }
  TSmartPDFDocument* Document() const { return document_.get(); }

  // The document's page count; 0 when the open failed.
  std::int32_t PageCount() const;

 private:
  void Open(std::string_view data, std::string_view password);

  std::unique_ptr<TSmartPDFReader> reader_;
  std::unique_ptr<TSmartPDFInfo> info_;
  std::unique_ptr<TSmartPDFDocument> document_;
  bool success_ = false;
  std::string failureText_;
};
