// A small XML reader for layout, resource and theme files: elements,
// attributes, character data, the five named entities and character
// references, comments, CDATA, processing instructions and a skipped
// DOCTYPE. UTF-8 (with or without a byte-order mark) and UTF-16 with a
// byte-order mark. Anything malformed fails the whole document: a half-read
// layout would build a page that looks almost right.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace weaves {

struct XmlNode {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::wstring text;  // character data directly inside, concatenated

  // Attribute names compare without regard to ASCII case.
  const std::wstring* Find(const wchar_t* attribute) const;
  std::wstring Get(const wchar_t* attribute, const wchar_t* fallback = L"") const;
};

// Deeper documents are refused: the builder recurses over the tree.
constexpr int kXmlMaxDepth = 128;

bool ParseXml(const unsigned char* data, size_t size, XmlNode& root, std::wstring* error = nullptr);

// Decodes a byte buffer as the reader does (BOM-selected UTF-16 or UTF-8).
std::wstring DecodeText(const unsigned char* data, size_t size);

}  // namespace weaves
