#include "io/xmp_packet.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <memory>
#include <string>
#include <string_view>

namespace inktrap::host {

namespace {

constexpr std::string_view kFreshPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Trapped=\"True\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>\n";

const xmlChar* Xml(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

const xmlChar* const kPdf = Xml("http://ns.adobe.com/pdf/1.3/");
const xmlChar* const kRdf = Xml("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const xmlChar* const kTrapped = Xml("Trapped");
const xmlChar* const kTrue = Xml("True");

struct DocumentFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

bool InNamespace(const xmlNs* ns, const xmlChar* href) {
  return ns != nullptr && xmlStrEqual(ns->href, href);
}

bool IsElement(const xmlNode* node, const xmlChar* href, const char* name) {
  return node->type == XML_ELEMENT_NODE && InNamespace(node->ns, href) && xmlStrEqual(node->name, Xml(name));
}

// Sets every pdf:Trapped from `node` and its siblings down to True; false when there was none.
bool SetTrapped(xmlNode* node) {
  bool found = false;
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
      if (InNamespace(attribute->ns, kPdf) && xmlStrEqual(attribute->name, kTrapped)) {
        xmlSetNsProp(node, attribute->ns, kTrapped, kTrue);
        found = true;
      }
    }
    if (IsElement(node, kPdf, "Trapped")) {
      // rdf:resource or rdf:parseType would contradict the plain value.
      for (xmlAttr* attribute = node->properties; attribute != nullptr;) {
        xmlAttr* next = attribute->next;
        if (InNamespace(attribute->ns, kRdf)) xmlRemoveProp(attribute);
        attribute = next;
      }
      xmlNodeSetContent(node, kTrue);
      found = true;
    } else if (SetTrapped(node->children)) {
      found = true;
    }
  }
  return found;
}

xmlNode* FindElement(xmlNode* node, const xmlChar* href, const char* name) {
  for (; node != nullptr; node = node->next) {
    if (IsElement(node, href, name)) return node;
    if (xmlNode* inner = FindElement(node->children, href, name)) return inner;
  }
  return nullptr;
}

// The pdf namespace as seen from `element`, declared on it when it is not in scope, under a prefix that
// hides no other namespace.
xmlNs* PdfNamespace(xmlDoc* document, xmlNode* element) {
  if (xmlNs* ns = xmlSearchNsByHref(document, element, kPdf)) return ns;
  std::string prefix = "pdf";
  for (int n = 1; xmlSearchNs(document, element, Xml(prefix.c_str())) != nullptr; ++n)
    prefix = "pdf" + std::to_string(n);
  return xmlNewNs(element, kPdf, Xml(prefix.c_str()));
}

// Adds pdf:Trapped to the first description of `rdf`, or to a new one when it has none; false when
// libxml2 has no memory for it.
bool AddTrapped(xmlDoc* document, xmlNode* rdf) {
  xmlNode* description = rdf->children;
  while (description != nullptr && !IsElement(description, kRdf, "Description"))
    description = description->next;
  if (description == nullptr) {
    description = xmlNewChild(rdf, rdf->ns, Xml("Description"), nullptr);
    if (description == nullptr || xmlNewNsProp(description, rdf->ns, Xml("about"), Xml("")) == nullptr)
      return false;
  }
  xmlNs* pdf = PdfNamespace(document, description);
  return pdf != nullptr && xmlNewNsProp(description, pdf, kTrapped, kTrue) != nullptr;
}

std::vector<uint8_t> Serialize(xmlDoc* document) {
  std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
  if (buffer == nullptr) return {};
  // No XML declaration: a packet starts with its xpacket instruction.
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
  if (save == nullptr) return {};
  const long written = xmlSaveDoc(save, document);
  if (xmlSaveClose(save) < 0 || written < 0) return {};
  const xmlChar* bytes = xmlBufferContent(buffer.get());
  return {bytes, bytes + xmlBufferLength(buffer.get())};
}

// The marked packet, or empty when `packet` is not XMP that we can edit.
std::vector<uint8_t> MarkParsed(std::span<const uint8_t> packet) {
  if (packet.empty() || packet.size() > INT_MAX) return {};
  // No network, no entity substitution, nothing printed: the packet is data from an unknown file.
  Document document(xmlReadMemory(reinterpret_cast<const char*>(packet.data()),
                                  static_cast<int>(packet.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // XMP forbids a DTD, and one could only bring entities into play.
  if (document == nullptr || document->intSubset != nullptr) return {};
  xmlNode* root = xmlDocGetRootElement(document.get());
  xmlNode* rdf = root == nullptr ? nullptr : FindElement(root, kRdf, "RDF");
  if (rdf == nullptr) return {};
  if (!SetTrapped(rdf->children) && !AddTrapped(document.get(), rdf)) return {};
  return Serialize(document.get());
}

}  // namespace

std::vector<uint8_t> MarkXmpTrapped(std::span<const uint8_t> packet) {
  std::vector<uint8_t> marked = MarkParsed(packet);
  if (marked.empty()) marked.assign(kFreshPacket.begin(), kFreshPacket.end());
  return marked;
}

}  // namespace inktrap::host
