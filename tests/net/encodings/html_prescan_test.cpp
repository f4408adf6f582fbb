// The prescan of an HTML document for the encoding its markup declares: the two forms of a
// meta declaration, what hides one (comments, other tags' attributes, the 1,024-byte end) and
// what the standard changes in a declared label.
#include "net/encodings/html_prescan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace karvelo::net {
namespace {

using namespace std::string_literals;
using enum Encoding;

TEST(HtmlPrescanTest, FindsTheFirstMetaDeclarationAsABrowserDoes) {
  const struct {
    std::string document;
    std::optional<Encoding> declared;
  } cases[] = {
      {R"(<html><head><meta charset="Shift_JIS"></head>)", kShiftJis},
      {"<META CHARSET=EUC-JP>", kEucJp},
      {"<meta/charset='gbk'/>", kGbk},
      {R"(<meta charset = " big5 ">)", kBig5},
      {R"(<meta http-equiv="Content-Type" content="text/html; charset=euc-kr">)", kEucKr},
      {R"(<meta content='text/html; Charset="windows-1251"' http-equiv=CONTENT-TYPE>)",
       kWindows1251},
      {R"(<meta http-equiv="content-type" content="text/html;charset= koi8-r;x">)", kKoi8R},
      // A content attribute counts only beside http-equiv="Content-Type".
      {R"(<meta content="text/html; charset=gbk">)", std::nullopt},
      {R"(<meta http-equiv="refresh" content="5; charset=gbk">)", std::nullopt},
      // A charset attribute decides over a content one, and only the first of a name counts.
      {R"(<meta http-equiv="Content-Type" content="charset=gbk" charset="big5">)", kBig5},
      {R"(<meta charset="gbk" charset="big5">)", kGbk},
      // A meta element with no label the standard knows leaves the scan to the next one.
      {R"(<meta charset="klingon"><meta name=x><meta charset="iso-8859-2">)", kIso8859_2},
      // What the standard changes: a UTF-16 label (the markup was read as ASCII) and
      // x-user-defined.
      {R"(<meta charset="utf-16le">)", kUtf8},
      {R"(<meta charset="x-user-defined">)", kWindows1252},
      {R"(<meta charset="iso-2022-kr">)", kReplacement},
      // Comments and the attributes of other tags, closing ones too, hide what they hold.
      {R"(<!-- <meta charset="gbk"> --><meta charset="big5">)", kBig5},
      {R"(<!--><meta charset="euc-kr">-->)", kEucKr},
      {R"(<div title="<meta charset=gbk>"><meta charset="koi8-u">)", kKoi8U},
      {R"(<!DOCTYPE html><?xml-stylesheet href="a.css"?></head x="<meta charset=gbk>">)"
       R"(<meta charset="euc-jp">)",
       kEucJp},
      {R"(<metadata charset="gbk">)", std::nullopt},
      {R"(<?xml version="1.0" encoding="gbk"?>)", std::nullopt},
      {"<p>no declaration</p>", std::nullopt},
      // The first 1,024 bytes only, and a tag they cut off declares nothing.
      {std::string(1000, ' ') + "<meta charset=gbk>", kGbk},
      {std::string(1024, ' ') + "<meta charset=gbk>", std::nullopt},
      {std::string(1010, ' ') + R"(<meta charset="gbk">)", std::nullopt},
      {R"(<meta charset="gbk)", std::nullopt},
      {"<!-- <meta charset=gbk>", std::nullopt},
      // "<?" in UTF-16 opens an XML declaration in that form.
      {"<\0?\0x\0m\0l\0"s, kUtf16Le},
      {"\0<\0?\0x\0m\0l"s, kUtf16Be},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document.substr(0, 80));
    EXPECT_EQ(prescan_html_charset(c.document), c.declared);
  }
}

}  // namespace
}  // namespace karvelo::net
