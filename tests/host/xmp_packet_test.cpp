// The trapped mark in XMP packets, checked by an XPath reading of the result rather than by its text.
#include "io/xmp_packet.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>
#include <vector>

namespace inktrap::host {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The xpacket wrapper is a pair of processing instructions, which the marking test counts in every
// result.
const std::string kBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
const std::string kEnd = "<?xpacket end=\"w\"?>";
// Leaves the RDF and x:xmpmeta elements open; kRdfClose has to follow.
const std::string kRdfOpen =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
const std::string kRdfClose = "</rdf:RDF></x:xmpmeta>";

std::string Packet(const std::string& descriptions) {
  return kBegin + kRdfOpen + descriptions + kRdfClose + kEnd;
}

// Evaluates XPath expressions over a packet with the usual prefixes bound, whatever prefixes it uses.
class XmpReading {
 public:
  // Without a recovery option, malformed input gives a null document, and the context then stays
  // null too. WellFormed must therefore be checked before Evaluate.
  explicit XmpReading(const std::vector<uint8_t>& packet)
      : document_(xmlReadMemory(reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()),
                                nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {
    if (document_ == nullptr) return;
    context_.reset(xmlXPathNewContext(document_.get()));
    const std::pair<const char*, const char*> namespaces[] = {
        {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
        {"pdf", "http://ns.adobe.com/pdf/1.3/"},
        {"dc", "http://purl.org/dc/elements/1.1/"},
        {"xmp", "http://ns.adobe.com/xap/1.0/"},
    };
    // XPath matches by namespace name, so pdf:Trapped in an expression also finds p:Trapped when
    // the packet binds p to the same namespace.
    for (const auto& [prefix, href] : namespaces)
      xmlXPathRegisterNs(context_.get(), reinterpret_cast<const xmlChar*>(prefix),
                         reinterpret_cast<const xmlChar*>(href));
  }

  bool WellFormed() const { return document_ != nullptr; }

  // Every result is cast to text: a boolean gives true or false, a count of one gives 1. An
  // expression that fails to evaluate gives a text that no test expects, so the comparison fails
  // instead of reading null.
  std::string Evaluate(const std::string& expression) const {
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context_.get()),
        &xmlXPathFreeObject);
    if (result == nullptr) return "(bad expression)";
    // The text was allocated by libxml2 and has to go back through xmlFree; the return copies it
    // first.
    std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlXPathCastToString(result.get()), xmlFree);
    return reinterpret_cast<const char*>(text.get());
  }

 private:
  struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
  };
  struct ContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
  };
  // The context refers to the document. Members are destroyed in reverse order, so with this order
  // the context goes first.
  std::unique_ptr<xmlDoc, DocumentFree> document_;
  std::unique_ptr<xmlXPathContext, ContextFree> context_;
};

// Every pdf:Trapped, attribute or element, under any prefix.
constexpr char kTrappedValues[] = "//@pdf:Trapped | //pdf:Trapped";

struct MarkCase {
  const char* name;
  std::string packet;
  // XPath expressions that must give "true" on the result besides the mark itself: what was kept.
  std::vector<std::string> kept;
};

TEST(XmpPacket, MarksEveryPacketTrappedOnceAndKeepsTheRest) {
  const std::string title =
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Job &amp; proof</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description>";
  // Compared with a bare ampersand, because the parser has already resolved the entity.
  const std::string titleKept = "//dc:title//rdf:li = 'Job & proof'";
  // Some cases carry a mark as an attribute or element that has to change, some have none and need
  // one added, and some hold no usable RDF. In the case with two descriptions and no mark, it has
  // to land on the one about uuid:1.
  const MarkCase cases[] = {
      {"no packet", "", {}},
      {"attribute False",
       Packet(
           "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Trapped=\"False\" "
           "pdf:Producer=\"PDF maker\"/>" +
           title),
       {titleKept, "//@pdf:Producer = 'PDF maker'"}},
      {"element Unknown",
       Packet("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
              "<pdf:Trapped>Unknown</pdf:Trapped><pdf:Keywords>k</pdf:Keywords></rdf:Description>" +
              title),
       {titleKept, "//pdf:Keywords = 'k'"}},
      {"element with a resource",
       Packet("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
              "<pdf:Trapped rdf:resource=\"urn:x\"/></rdf:Description>"),
       {"count(//pdf:Trapped/@rdf:resource) = 0"}},
      {"other prefix",
       Packet(
           "<rdf:Description rdf:about=\"\" xmlns:p=\"http://ns.adobe.com/pdf/1.3/\" p:Trapped=\"False\"/>"),
       {}},
      {"no mark yet",
       Packet("<rdf:Description rdf:about=\"uuid:1\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
              "xmp:CreatorTool=\"Layout 9\"/>" +
              title),
       {titleKept, "//@xmp:CreatorTool = 'Layout 9'",
        "//rdf:Description[@pdf:Trapped]/@rdf:about = 'uuid:1'"}},
      {"pdf prefix taken by another namespace",
       Packet("<rdf:Description rdf:about=\"\" xmlns:pdf=\"urn:not-pdf\" pdf:Trapped=\"False\"/>"),
       {"//@*[local-name() = 'Trapped' and namespace-uri() = 'urn:not-pdf'] = 'False'"}},
      {"no description", Packet(""), {"count(//rdf:Description) = 1"}},
      {"not well-formed", Packet("<rdf:Description rdf:about=\"\" pdf:Trapped=\"False\">"), {}},
      {"a DTD", "<!DOCTYPE x [<!ENTITY e \"e\">]>" + Packet(""), {"count(//rdf:Description) = 1"}},
      {"XML without RDF", "<note>&lt;keep&gt;</note>", {"count(//note) = 0"}},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // libxml2 prints parse errors to standard error by default. The call is captured so that the
    // malformed packet proves it stays silent, and the capture ends before the test's own parsing.
    const std::vector<uint8_t> marked = MarkXmpTrapped(Bytes(c.packet));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const XmpReading reading(marked);
    ASSERT_TRUE(reading.WellFormed()) << std::string(marked.begin(), marked.end());
    // The string value of a node set is that of its first node, so the next check alone would miss
    // a second mark with another value. The count rules that out.
    EXPECT_EQ(reading.Evaluate("count(" + std::string(kTrappedValues) + ")"), "1");
    EXPECT_EQ(reading.Evaluate("string(" + std::string(kTrappedValues) + ")"), "True");
    // Both wrapper instructions are required even where the input had none, as with the empty
    // packet.
    EXPECT_EQ(reading.Evaluate("count(//processing-instruction('xpacket'))"), "2");
    for (const std::string& expression : c.kept)
      EXPECT_EQ(reading.Evaluate("boolean(" + expression + ")"), "true") << expression;
  }
}

TEST(XmpPacket, MarkingTwiceGivesTheSamePacket) {
  const std::vector<uint8_t> once = MarkXmpTrapped(Bytes(Packet(
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Trapped=\"False\"/>")));
  // Compares bytes, which is stricter than the XPath checks: a second run may not add a mark,
  // reorder or reformat anything.
  EXPECT_EQ(MarkXmpTrapped(once), once);
}

}  // namespace
}  // namespace inktrap::host
