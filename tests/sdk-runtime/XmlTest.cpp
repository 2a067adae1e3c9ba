#include "bas/CXml.h"
#include "bas/mem.h"
#include "bas/xml_r.h"
#include "bas/xml_t.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Takes a newly allocated text from the library and frees it.
std::optional<std::string> take(char* p)
{
    if (!p)
        return std::nullopt;
    std::string s(p);
    mem_free(p);
    return s;
}

// A document object through the module's handle, released at the end.
struct Doc {
    xml_r x;
    Doc() { EXPECT_TRUE(x.x_new_instance()); }
    ~Doc() { x.release(); }
    void* parse(const char* text)
    {
        EXPECT_EQ(0, x->decode_string(text)) << text;
        return x->get_root();
    }
};

} // namespace

TEST(XmlTest, ModuleTablesSitWhereClientsLookForThem)
{
    xml_vtbl_m* main = xml_r::xml_vtbl();
    ASSERT_NE(nullptr, main);
    EXPECT_STREQ("uid.impl.xml.xml", main->uid);
    EXPECT_EQ(main, main->owner);
    object_vtbl_m* object = xml_r::object_vtbl();
    EXPECT_EQ(reinterpret_cast<void**>(main) + 3 + 34, reinterpret_cast<void**>(object));
    EXPECT_STREQ("uid.brantwick.object", object->uid);
    EXPECT_EQ(main, object->owner);

    xml_module_register(); // as sdk_init does: nothing changes
    EXPECT_EQ(main, xml_r::xml_vtbl());
    EXPECT_EQ(object, main->next);
}

// The printed form is what devices and servers receive: declaration first,
// four spaces per level, a single LF after every line.
TEST(XmlTest, PrinterLayoutIsTheWireForm)
{
    CXml xml;
    xml.new_root("Message", "1.0", "utf-8", "")
        .new_child("Header")
        .set_attribute("Version", "1.0")
        .set_attribute_int("Seq", 7)
        .get_parent()
        .new_child("Body")
        .new_child("Count")
        .set_int(3)
        .get_parent()
        .new_child("Name", "cam & <one>")
        .get_parent()
        .new_child("Nested")
        .new_child("Flag")
        .set_bool(true);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
              "<Message>\n"
              "    <Header Version=\"1.0\" Seq=\"7\" />\n"
              "    <Body>\n"
              "        <Count>3</Count>\n"
              "        <Name>cam &amp; &lt;one&gt;</Name>\n"
              "        <Nested>\n"
              "            <Flag>1</Flag>\n"
              "        </Nested>\n"
              "    </Body>\n"
              "</Message>\n",
              take(xml.encode()).value_or("<null>"));

    CXml standalone;
    standalone.new_root("Envelope", "1.0", "", "yes");
    EXPECT_EQ("<?xml version=\"1.0\" standalone=\"yes\" ?>\n<Envelope />\n", take(standalone.encode()).value_or("<null>"));

    CXml empty;
    EXPECT_FALSE(take(empty.encode())); // nothing to print
}

TEST(XmlTest, RoundTripKeepsStructureTextsAndAttributes)
{
    CXml out;
    out.new_root("Message", "1.0", "utf-8", "")
        .new_child("Device")
        .set_attribute("sn", "ZQ-001")
        .set_attribute_int("channel", -2)
        .new_child("Name", "门口 camera")
        .get_parent()
        .new_child("Online")
        .set_bool(false)
        .get_parent()
        .new_child("Port")
        .set_int(8000);
    std::string text = take(out.encode()).value();

    CXml in;
    ASSERT_EQ(0, in.decode(text.c_str()));
    ASSERT_TRUE(in.get_root().valid());
    EXPECT_EQ(1, in.child_count());
    ASSERT_TRUE(in.first_child("Device"));
    EXPECT_EQ("ZQ-001", take(in.get_attribute("sn")).value_or("<null>"));
    EXPECT_EQ(-2, in.get_attribute_int("channel", 0));
    EXPECT_EQ(3, in.child_count());
    ASSERT_TRUE(in.first_child("Name"));
    EXPECT_EQ("门口 camera", take(in.get_string()).value_or("<null>"));
    ASSERT_TRUE(in.next_sibling("Online"));
    EXPECT_FALSE(in.get_bool(true));
    ASSERT_TRUE(in.next_sibling("Port"));
    EXPECT_EQ(8000, in.get_int(-1));
    EXPECT_FALSE(in.next_sibling("Port")); // no move
    EXPECT_EQ(8000, in.get_int(-1));

    EXPECT_EQ(text, take(in.encode()).value_or("<null>"));
}

TEST(XmlTest, InvalidXmlGivesMinusOneAndAnEmptyDocument)
{
    const char* cases[] = {
        "",
        "not xml",
        "<a>",
        "<a></b>",
        "<a x='1></a>",
        "<a x=1'></a>",
        "<a><b></a>",
        "<!-- never closed",
        "<a>&#xZZ;</a>",
        "<?xml version=\"1.0\"?>", // no root element
        "<!-- only a comment -->",
    };
    for (const char* text : cases) {
        CXml xml;
        ASSERT_EQ(0, xml.decode("<old/>"));
        EXPECT_EQ(-1, xml.decode(text)) << '"' << text << '"';
        EXPECT_FALSE(xml.get_root().valid()) << '"' << text << '"';
    }
    CXml xml;
    ASSERT_EQ(0, xml.decode("<old/>"));
    EXPECT_EQ(-1, xml.decode(nullptr));
    EXPECT_TRUE(xml.get_root().valid()); // a null text leaves the document alone
}

// A document is one root element: whatever follows it but white space and
// comments makes the text no document, however well-formed the root.
TEST(XmlTest, TextAfterTheRootElementIsRefused)
{
    struct Case {
        const char* text;
        bool document;
    } const cases[] = {
        {"<Message><Ver>2.0</Ver></Message>", true},
        {"<Message><Ver>2.0</Ver></Message>\r\n \t", true},
        {"<?xml version=\"1.0\"?>\n<!-- before -->\n<Message/>\n<!-- after -->\n", true},
        {"<Message><Ver>2.0</Ver></Message>junk", false},
        {"<Message/>\n1", false},
        {"<Message/><Message/>", false},
        {"<Message/></Message>", false},
        {"<Message/><?xml version=\"1.0\"?>", false},
        {"<Message/><!DOCTYPE x>", false},
        {"<Message/><![CDATA[x]]>", false},
    };
    for (const Case& c : cases) {
        CXml xml;
        ASSERT_EQ(0, xml.decode("<old/>"));
        EXPECT_EQ(c.document ? 0 : -1, xml.decode(c.text)) << '"' << c.text << '"';
        EXPECT_EQ(c.document, xml.get_root().valid()) << '"' << c.text << '"';
        if (c.document) {
            EXPECT_STREQ("Message", xml.name());
        }
    }
}

// Nesting is bounded before the parser sees the text, so a device cannot make
// parsing, printing or freeing a document recurse without limit.
TEST(XmlTest, DeepNestingIsRefusedWithoutCrashing)
{
    auto nested = [](int levels, bool closed) {
        std::string s;
        for (int i = 0; i < levels; ++i)
            s += "<a>";
        if (closed)
            for (int i = 0; i < levels; ++i)
                s += "</a>";
        return s;
    };
    CXml xml;
    EXPECT_EQ(0, xml.decode(nested(xml_t::k_max_depth, true).c_str()));
    EXPECT_EQ(-1, xml.decode(nested(xml_t::k_max_depth + 1, true).c_str()));
    EXPECT_EQ(-1, xml.decode(nested(1000000, false).c_str()));
    // Comments, CDATA and attribute values cannot hide end tags from the count.
    std::string hidden;
    for (int i = 0; i < 2000; ++i)
        hidden += "<a x='</a>'><!-- </a> --><![CDATA[</a>]]>";
    EXPECT_EQ(-1, xml.decode(hidden.c_str()));
    EXPECT_GE(xml_t::max_depth(hidden.c_str()), 2000);
    // The parser reads "&#x" up to the next ';' ahead, across the closing
    // quote, so what looks like end tags here is part of an attribute value.
    std::string swallowed;
    for (int i = 0; i < 2000; ++i)
        swallowed += "<a c=\"&#x\"></a></a><b x=\"x;\">";
    EXPECT_GE(xml_t::max_depth(swallowed.c_str()), 2000);
    EXPECT_EQ(-1, xml.decode(swallowed.c_str()));
    EXPECT_EQ(2, xml_t::max_depth("<?xml version='1.0'?><a><b/><c x=\"/>\">t</c></a>"));
}

// The parser's duplicate check makes attributes cost quadratic time; an
// element with more than the bound is refused before parsing.
TEST(XmlTest, AttributeFloodIsRefused)
{
    auto element = [](int n) {
        std::string s = "<e";
        for (int i = 0; i < n; ++i)
            s += " a" + std::to_string(i) + "='1'";
        return s + "/>";
    };
    CXml xml;
    EXPECT_EQ(0, xml.decode(element(xml_t::k_max_attributes).c_str()));
    EXPECT_EQ(-1, xml.decode(element(xml_t::k_max_attributes + 1).c_str()));
    EXPECT_EQ(-1, xml.decode(element(200000).c_str()));
    EXPECT_FALSE(xml.get_root().valid());
}

// What a text makes the parser build is counted before it runs: an
// attribute counts as a node does, an element holds a bounded number of
// them, and outside the root only XML's blanks and closed comments stand.
// Each shape is read whole or refused whole, leaving an empty document.
TEST(XmlTest, ShapesPastTheParsersBoundsAreRefusedWhole)
{
    auto element = [](int attributes) {
        std::string s = "<e";
        for (int i = 0; i < attributes; ++i)
            s += " a" + std::to_string(i) + "=''";
        return s + "/>";
    };
    auto root_of = [](const std::string& piece, size_t n) {
        std::string s = "<r>";
        s.reserve(piece.size() * n + 7);
        for (size_t i = 0; i < n; ++i)
            s += piece;
        return s + "</r>";
    };
    const std::string full = element(xml_t::k_max_attributes);
    const size_t full_nodes = 1 + xml_t::k_max_attributes; // the element and its attributes
    struct Case {
        const char* what;
        std::string text;
        bool read;
    } const cases[] = {
        {"full elements up to the node bound", root_of(full, (xml_t::k_max_nodes - 1) / full_nodes), true},
        {"full elements one past the node bound", root_of(full, (xml_t::k_max_nodes - 1) / full_nodes + 1), false},
        {"16 MB of full elements", root_of(full, (16u << 20) / full.size()), false},
        {"16 MB of elements of 1,000 empty attributes", root_of(element(1000), (16u << 20) / element(1000).size()), false},
        {"one attribute past an element's bound", element(xml_t::k_max_attributes + 1), false},
        {"an attribute twice", "<r a='1' b='2' a='3'/>", false},
        {"a comment after the root", "<r/>\n<!-- c -->\n", true},
        {"a comment never closed after the root", "<r/><!-- c", false},
        {"a CDATA section never closed after the root", "<r/><![CDATA[ c", false},
        {"vertical tab and form feed after the root", "<r/>\v\f", false},
        {"a form feed before the root", "\f<r/>", false},
        {"vertical tab and form feed in a text", "<r>a\v\fb</r>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXml xml;
        ASSERT_EQ(0, xml.decode("<old/>"));
        EXPECT_EQ(c.read ? 0 : -1, xml.decode(c.text.c_str()));
        EXPECT_EQ(c.read, xml.get_root().valid());
    }
}

TEST(XmlTest, TextGettersAndSetters)
{
    struct Case {
        const char* body;      // content of <v>
        const char* str;       // get_string, null for none
        int as_int;            // get_int with default -7
        bool as_bool;          // get_bool with default true
    };
    const Case cases[] = {
        {"\"1.0\"", "1.0", 1, true},
        {"\"\"", "", 0, true},
        {"\"", "\"", 0, true},
        {"42abc", "42abc", 42, true},
        {"abc", "abc", 0, true},
        {"-15", "-15", -15, true},
        {"0", "0", 0, false},
        {"false", "false", 0, false},
        {"FALSE", "FALSE", 0, false},
        {"False", "False", 0, false},
        {"\"false\"", "false", 0, false},
        {"1", "1", 1, true},
        {"true", "true", 0, true},
        {"", nullptr, -7, true},
        {"<x>9</x>", nullptr, -7, true}, // first child is an element
    };
    for (const Case& c : cases) {
        Doc d;
        void* v = d.parse(("<v>" + std::string(c.body) + "</v>").c_str());
        ASSERT_NE(nullptr, v) << c.body;
        auto s = take(d.x->get_string(v));
        if (c.str)
            EXPECT_EQ(c.str, s.value_or("<null>")) << c.body;
        else
            EXPECT_FALSE(s) << c.body;
        EXPECT_EQ(c.as_int, d.x->get_int(v, -7)) << c.body;
        EXPECT_EQ(c.as_bool, d.x->get_bool(v, true)) << c.body;
    }

    Doc d;
    void* root = d.x->new_root("r", "1.0", "utf-8", "");
    void* flag = d.x->new_child(root, "flag", nullptr);
    d.x->set_bool(flag, false);
    EXPECT_FALSE(d.x->get_bool(flag, true)); // written as "0", read back as false
    void* big = d.x->new_child(root, "big", nullptr);
    d.x->set_int64(big, -9000000000123LL);
    EXPECT_EQ(-9000000000123LL, d.x->get_int64(big, 0));

    struct Real { double value; const char* text; };
    for (Real r : {Real{2.5, "2.5000000000"}, Real{-0.25, "-0.2500000000"}, Real{0, "0.0000000000"},
                   Real{-3, "-3.0000000000"}, Real{123456.125, "123456.1250000000"}}) {
        void* e = d.x->new_child(root, "real", nullptr);
        d.x->set_double(e, r.value);
        EXPECT_EQ(r.text, take(d.x->get_string(e)).value_or("<null>"));
        EXPECT_DOUBLE_EQ(r.value, d.x->get_double(e, 99));
    }
    // 100 characters at most are read as a number.
    void* longnum = d.x->new_child(root, "n", (std::string(100, '0') + "7").c_str());
    EXPECT_EQ(0, d.x->get_int(longnum, -1));

    // A second set_string appends a second text; the getters read the first.
    void* two = d.x->new_child(root, "two", nullptr);
    d.x->set_string(two, "one");
    d.x->set_string(two, "two");
    d.x->set_string(two, nullptr);
    EXPECT_EQ(2, d.x->child_count(two));
    EXPECT_EQ("one", take(d.x->get_string(two)).value_or("<null>"));

    // Element check: the document node and text nodes are not elements.
    void* doc = d.x->get_parent(root);
    ASSERT_NE(nullptr, doc);
    EXPECT_EQ(nullptr, d.x->get_parent(doc));
    EXPECT_EQ(-1, d.x->child_count(doc));
    void* text = d.x->first_child(two, nullptr);
    EXPECT_EQ(-1, d.x->child_count(text));
    EXPECT_EQ(5, d.x->get_int(text, 5));
    EXPECT_EQ(nullptr, d.x->next_sibling(text, nullptr));
    d.x->set_int(text, 1);
    EXPECT_EQ(2, d.x->child_count(two));
}

TEST(XmlTest, AttributeEdgeCases)
{
    Doc d;
    void* e = d.parse("<e a=\"12abc\" empty=\"\" neg=\"-4\" r=\"0.5\" big=\"123456789012\" word=\"abc\"/>");
    ASSERT_NE(nullptr, e);
    struct Case {
        const char* name;
        const char* text; // get_attribute, null for none
        int as_int;       // default 99
        int64_t as_int64; // default -1
    };
    const Case cases[] = {
        {"a", "12abc", 12, 12},
        {"empty", nullptr, 99, -1},
        {"missing", nullptr, 99, -1},
        {"neg", "-4", -4, -4},
        {"big", "123456789012", static_cast<int>(123456789012LL), 123456789012LL},
        {"word", "abc", 0, 0},
        {nullptr, nullptr, 99, -1},
    };
    for (const Case& c : cases) {
        const char* label = c.name ? c.name : "(null)";
        auto s = take(d.x->get_attribute(e, c.name));
        if (c.text)
            EXPECT_EQ(c.text, s.value_or("<null>")) << label;
        else
            EXPECT_FALSE(s) << label;
        EXPECT_EQ(c.as_int, d.x->get_attribute_int(e, c.name, 99)) << label;
        EXPECT_EQ(c.as_int64, d.x->get_attribute_int64(e, c.name, -1)) << label;
    }
    EXPECT_DOUBLE_EQ(0.5, d.x->get_attribute_double(e, "r", 9));
    EXPECT_EQ("a/12abc/empty/ /neg/-4/r/0.5/big/123456789012/word/abc/",
              take(d.x->get_all_attribute(e)).value_or("<null>"));

    d.x->set_attribute(e, "a", "replaced");
    d.x->set_attribute(e, "added", nullptr); // nothing
    d.x->set_attribute(e, nullptr, "x");     // nothing
    d.x->set_attribute_int64(e, "n64", -5000000000LL);
    d.x->set_attribute_double(e, "d", -1.5);
    d.x->remove_attribute(e, "word");
    d.x->remove_attribute(e, nullptr);
    EXPECT_EQ("a/replaced/empty/ /neg/-4/r/0.5/big/123456789012/n64/-5000000000/d/-1.5000000000/",
              take(d.x->get_all_attribute(e)).value_or("<null>"));
    EXPECT_EQ(nullptr, d.x->get_all_attribute(d.x->get_parent(e)));
}

// Whatever a device sends, the attribute list stays inside its 1024-byte
// block, holds only whole entries and ends with a NUL.
TEST(XmlTest, AllAttributesStayInsideTheirBlock)
{
    struct Case { int count; size_t value_size; size_t expect_entries; };
    const Case cases[] = {
        {1, 1017, 1},   // "k000/" + 1017 + "/" = 1023 bytes, then the NUL
        {1, 1018, 0},   // one byte more leaves no room for the NUL
        {1, 100000, 0}, // one huge value
        {xml_t::k_max_attributes, 10, 63}, // many small entries: 63 * 16 bytes fit, a 64th does not
    };
    for (const Case& c : cases) {
        std::string text = "<e";
        for (int i = 0; i < c.count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "k%03d", i);
            text += std::string(" ") + name + "=\"" + std::string(c.value_size, 'v') + "\"";
        }
        text += "/>";
        Doc d;
        void* e = d.parse(text.c_str());
        ASSERT_NE(nullptr, e);
        char* block = d.x->get_all_attribute(e);
        ASSERT_NE(nullptr, block);
        std::string s(block);
        EXPECT_LT(s.size(), 1024u);
        size_t slashes = 0;
        for (char ch : s)
            slashes += ch == '/';
        EXPECT_EQ(c.expect_entries * 2, slashes) << c.count << " x " << c.value_size;
        mem_free(block);
    }
}

TEST(XmlTest, FindAllWalksInDocumentOrder)
{
    Doc d;
    void* root = d.parse("<root>"
                         "<group><item id='1'>a</item><other/></group>"
                         "<ITEM id='2'><item id='3'/></ITEM>"
                         "<items id='x'/><ite id='y'/>"
                         "<tail><deep><item id='4'>t</item></deep></tail>"
                         "</root>");
    ASSERT_NE(nullptr, root);
    void* scope = nullptr;
    void* next = nullptr;
    std::vector<int> ids;
    void* at = root;
    for (int i = 0; i < 10; ++i) {
        at = d.x->find_all(at, "item", &scope, &next);
        if (!at)
            break;
        ids.push_back(d.x->get_attribute_int(at, "id", -1));
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), ids);
    EXPECT_EQ(nullptr, scope);
    EXPECT_EQ(nullptr, next);

    // Below a start without element children there is nothing to find.
    void* leaf = d.x->first_child(root, "group");
    leaf = d.x->first_child(leaf, "item");
    EXPECT_EQ(nullptr, d.x->find_all(leaf, "item", &scope, &next));
    EXPECT_EQ(nullptr, scope);
    EXPECT_EQ(nullptr, d.x->find_all(root, nullptr, &scope, &next));
    EXPECT_EQ(nullptr, d.x->find_all(root, "item", nullptr, &next));
}

TEST(XmlTest, NavigationAndRemoval)
{
    Doc d;
    void* root = d.parse("<r>lead<a/>mid<b n='1'/><a n='2'/><!-- c --></r>");
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("r", d.x->get_name(root));
    EXPECT_EQ(6, d.x->child_count(root));
    void* first = d.x->first_child(root, nullptr);
    EXPECT_STREQ("lead", d.x->get_name(first)); // a text's name is its text
    void* a1 = d.x->first_child(root, "a");
    void* a2 = d.x->last_child(root, "a");
    ASSERT_NE(a1, a2);
    EXPECT_EQ(2, d.x->get_attribute_int(a2, "n", 0));
    EXPECT_EQ(a1, d.x->prev_sibling(a2, "a"));
    EXPECT_EQ(a2, d.x->next_sibling(a1, "a"));
    EXPECT_EQ(nullptr, d.x->prev_sibling(a1, "a"));
    EXPECT_STREQ("mid", d.x->get_name(d.x->next_sibling(a1, nullptr)));
    EXPECT_EQ(nullptr, d.x->first_child(root, "missing"));
    EXPECT_EQ(root, d.x->get_parent(a1));

    EXPECT_FALSE(d.x->remove_child(a1, a2)); // not its parent
    EXPECT_FALSE(d.x->remove_child(root, nullptr));
    EXPECT_TRUE(d.x->remove_child(root, a2));
    EXPECT_EQ(5, d.x->child_count(root));
    EXPECT_EQ(nullptr, d.x->next_sibling(a1, "a"));

    EXPECT_EQ(nullptr, d.x->new_root("r", "1.0", nullptr, ""));
    EXPECT_EQ(nullptr, d.x->new_child(root, nullptr, "t"));
    EXPECT_EQ(nullptr, d.x->new_child(first, "x", nullptr)); // a text is no parent
    EXPECT_EQ(root, d.x->get_root());                        // failed calls changed nothing
}

TEST(XmlTest, CursorWithoutPositionAnswersWithDefaults)
{
    CXml xml;
    EXPECT_FALSE(xml.valid());
    EXPECT_EQ(0, xml.get_attribute_int("x", -1)); // 0, not the default
    EXPECT_EQ(-1, xml.get_int(-1));
    EXPECT_TRUE(xml.get_bool(true));
    EXPECT_EQ(0, xml.child_count());
    EXPECT_FALSE(take(xml.get_string()));
    EXPECT_FALSE(take(xml.get_attribute("x")));
    EXPECT_FALSE(xml.first_child());
    // A failed step turns the rest of a chain into no-ops.
    xml.new_root("r", "1.0", "utf-8", "").new_child(nullptr).new_child("lost").set_int(1);
    EXPECT_FALSE(xml.valid());
    ASSERT_TRUE(xml.get_root().valid());
    EXPECT_EQ(0, xml.child_count());
    EXPECT_FALSE(xml.get_parent().get_parent().valid()); // document node, then none
}

TEST(XmlTest, CopiesShareTheDocument)
{
    CXml a;
    a.new_root("r", "1.0", "utf-8", "");
    {
        CXml b(a);
        b.new_child("fromB");
        CXml c;
        c.decode("<other/>");
        c = b;
        c = c; // self-assignment changes nothing
        c.get_root().new_child("fromC");
    }
    a.get_root();
    EXPECT_EQ(2, a.child_count());
    EXPECT_TRUE(a.first_child("fromB"));
    EXPECT_TRUE(a.next_sibling("fromC"));
}
