// Parsing, editing and serialising documents, and the compiled-in
// resources built from native/layouts.
#include <gtest/gtest.h>

#include "native/toolkit/EmbeddedResources.h"
#include "native/toolkit/ResourceStore.h"
#include "native/toolkit/XmlDocument.h"

using native::ResourceStore;
using native::XmlDocument;

namespace {

// Every broken text must fail with a reason that names a line. The empty text is checked only for
// the word line, without a number.
TEST(XmlDocumentTest, BrokenTextIsRefusedWithTheParserReason) {
  struct Case {
    const char* text;
    const char* reason_part;
  } cases[] = {
      {"", "line"},
      {"<layout>", "line 1"},
      {"<layout><root></layout>", "line 1"},
      {"<a x=\"1\" x=\"2\"/>", "line 1"},
      {"<a>&undefined;</a>", "line 1"},
      {"<?xml version=\"1.0\"?>\n<a>\n<b></c>\n</a>", "line 3"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(XmlDocument::Parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.reason_part), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(XmlDocumentTest, ExternalEntitiesAreNeitherLoadedNorExpanded) {
  auto doc = XmlDocument::Parse("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>");
  // Refusing the document also passes; if it is accepted, the entity must expand to nothing.
  if (doc) {
    EXPECT_EQ(doc->root().text(), "");
  }
}

TEST(XmlDocumentTest, EditsSurviveSerialisingAndCopiesAreDeep) {
  auto doc = XmlDocument::Parse(
      "<layout><root><window><caption skin=\"_skin.face.blue\"/></window></root>"
      "<buttonText><ok>确定</ok></buttonText></layout>");
  ASSERT_TRUE(doc);
  // Copied before any edit, so the later checks show that the copy owns its own tree.
  XmlDocument copy = *doc;
  doc->find("layout/root/window/caption").setAttribute("skin", "_skin.face.xiyang");
  // The ampersand and angle brackets must be escaped by toString and restored by the reparse.
  doc->find("layout/buttonText/ok").setText("Yes & <go>");

  auto again = XmlDocument::Parse(doc->toString());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->find("layout/root/window/caption").attribute("skin"), "_skin.face.xiyang");
  EXPECT_EQ(again->find("layout/buttonText/ok").text(), "Yes & <go>");
  EXPECT_EQ(copy.find("layout/root/window/caption").attribute("skin"), "_skin.face.blue");
  // A wrong root or a missing middle step gives a null node, not a partial match.
  EXPECT_FALSE(doc->find("other/root"));
  EXPECT_FALSE(doc->find("layout/root/missing/caption"));
}

TEST(XmlDocumentTest, EveryCompiledResourceIsWellFormed) {
  // More than twenty resources, each loaded by a fresh store so no installed document can hide a
  // broken one.
  ASSERT_GT(kEmbeddedResourceCount, 20u);
  for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
    std::string error;
    EXPECT_TRUE(ResourceStore().load(kEmbeddedResources[i].name, &error))
        << kEmbeddedResources[i].name << ": " << error;
  }
}

TEST(XmlDocumentTest, AnInstalledDocumentReplacesTheCompiledOneUntilReset) {
  ResourceStore store;
  auto doc = store.load("XML_MSG_BOX");
  ASSERT_TRUE(doc);
  doc->find("layout/root/window/caption").setAttribute("skin", "_skin.face.qinghua");
  // From now on, load returns the installed document under the compiled resource's name.
  store.install("XML_MSG_BOX", *doc);
  // Changing the caller's document afterwards does not reach the store.
  doc->find("layout/root/window/caption").setAttribute("skin", "changed later");

  EXPECT_EQ(store.load("XML_MSG_BOX")->find("layout/root/window/caption").attribute("skin"), "_skin.face.qinghua");
  // reset drops the installed copy, so the compiled caption skin comes back.
  store.reset("XML_MSG_BOX");
  EXPECT_EQ(store.load("XML_MSG_BOX")->find("layout/root/window/caption").attribute("skin"), "_skin.face.blue");

  std::string error;
  // A LAYOUT: prefixed name that does not exist fails, and the error names the missing resource.
  EXPECT_FALSE(store.load("LAYOUT:XML_NOT_THERE", &error));
  EXPECT_NE(error.find("XML_NOT_THERE"), std::string::npos);
}

}  // namespace
