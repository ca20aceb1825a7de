// Editing a page's XMP packet (TIFF tag 700): the mark that says the file is trapped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace inktrap::host {

// `packet` saying that the file is trapped, the way PDF's metadata does (pdf:Trapped True, namespace
// http://ns.adobe.com/pdf/1.3/), with everything else it held kept. A pdf:Trapped it already holds, as
// attribute or element and whatever its value, becomes True. An empty packet, or one that is not XMP we
// can parse (not well-formed, a DTD, no rdf:RDF), gives a fresh packet holding only the mark, so that a
// bad packet never stops the output.
std::vector<uint8_t> MarkXmpTrapped(std::span<const uint8_t> packet);

}  // namespace inktrap::host
