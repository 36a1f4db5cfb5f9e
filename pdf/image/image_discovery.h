// Image discovery: finds the image XObjects of a document and appends one TPDFImage record
// per image to the document's image list: where the image is, its size and the kind of
// file it makes. Nothing is decoded here (pdf/image/image_export.h saves a record).
//
// Mode 1 (FindImagesByPages) walks pages 1..N: the XObjects of each page's own /Resources,
// the resources of form XObjects and pattern streams reachable from there, and the
// resources of the annotations' normal appearance streams. Inherited resources, inline
// images and soft masks are not found. Mode 2 (FindImagesByObjects) takes every indirect
// image XObject of the file. Each image stream is recorded once per search, at its first
// occurrence; a second search appends a second set of records.
//
// Values of the wrong kind and unresolvable references are skipped silently. An exception
// (memory) ends the search and reaches the caller; the records added before it stay.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>

class TPDFDocument;
class TPDFStream;

// Returns the number of records this call added.
std::int32_t FindImagesByPages(TPDFDocument& document);
// skipMasks: images that are another image's /SMask or /Mask are left out unless a page
// draws them too (they go into their image's alpha).
std::int32_t FindImagesByObjects(TPDFDocument& document, bool skipMasks = false);

// The image streams that the pages `wanted` accepts show, by the walk of mode 1 over those
// pages only; no record is added.
std::unordered_set<const TPDFStream*> ImagesShownByPages(
    TPDFDocument& document, const std::function<bool(std::int32_t page)>& wanted);

// Reads one image stream's dictionary into a new record appended to the document's image
// list.
void AddImage(TPDFDocument& document, TPDFStream* stream, std::int32_t objectNumber,
              std::int32_t generation);
