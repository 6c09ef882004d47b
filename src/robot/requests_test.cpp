#include "robot/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel::robot {
namespace {

// A request as "kind library key", a choice with the libraries after it.
std::string Shown(const Request& r) {
  const char* kind = r.kind == RequestKind::kLibrary ? "lib"
                     : r.kind == RequestKind::kHelp  ? "help"
                     : r.kind == RequestKind::kList  ? "list"
                                                     : "choice";
  std::string shown = std::string(kind) + " " + r.library + " " + r.key;
  for (const std::string& library : r.libraries) shown += " " + library;
  return shown;
}

// The libraries LIB and DOCS are served; LIB's catalogue holds BIG and
// FAQ, DOCS's holds FAQ and GUIDE (as a catalogue reads keys: in upper
// case, KEY#LIST by its KEY).
std::vector<std::string> Holding(std::string_view request) {
  std::string key(request.substr(0, request.rfind('#')));
  for (char& c : key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  std::vector<std::string> libraries;
  if (key == "BIG" || key == "FAQ") libraries.push_back("LIB");
  if (key == "FAQ" || key == "GUIDE") libraries.push_back("DOCS");
  return libraries;
}

const ServedLibraries kServed{[](std::string_view library) {
                                return library == "LIB" || library == "lib" || library == "DOCS";
                              },
                              Holding};

TEST(RequestsTest, WhatEachLineAsks) {
  static const struct {
    const char* line;
    const char* request;  // null: not understood; "": no request and not named
  } kCases[] = {
      {"LIB faq", "lib LIB faq"},
      {"  lib   faq#2-4,7  ", "lib lib faq#2-4,7"},
      {"Lib\tFAQ", "lib Lib FAQ"},
      {"HELP", "help  "},
      {"help", "help  "},
      {"LIST", "list  "},
      {"list LIB", "list LIB "},
      {"LIST lib extra", nullptr},
      {"HELP me", nullptr},
      {"LIB faq please", nullptr},
      {"rules", nullptr},
      {"> LIB faq", nullptr},
      {"JS> LIB faq", nullptr},
      {"LIB >faq", nullptr},
      {"LIB fa\x02q", nullptr},
      {"", ""},
      {"   ", ""},
      {"\x01MSGID: 2:100/1 12345678", ""},
      {"\x01PID: LIB faq", ""},
      {"---", ""},
      {"--- GoldED+ 1.1.5", ""},
      {" * Origin: Somewhere (2:100/1)", ""},
      {"SEEN-BY: 100/1 9", ""},
      {"PATH: 100/1", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    RequestList list = ParseRequests("", {c.line}, kServed);
    if (c.request == nullptr) {
      EXPECT_TRUE(list.requests.empty());
      ASSERT_EQ(list.not_understood.size(), 1u);
    } else if (*c.request == '\0') {
      EXPECT_TRUE(list.requests.empty());
      EXPECT_TRUE(list.not_understood.empty());
    } else {
      ASSERT_EQ(list.requests.size(), 1u);
      EXPECT_EQ(Shown(list.requests[0]), c.request);
      EXPECT_TRUE(list.not_understood.empty());
    }
  }
}

TEST(RequestsTest, AKeyAloneIsTheRequestOfTheLibraryThatHoldsIt) {
  static const struct {
    const char* line;
    const char* request;  // null: not understood
    const char* named;    // the request as the reply names it
  } kCases[] = {
      {"big#17", "lib LIB big#17", "LIB big#17"},
      {"Big#2-4,7", "lib LIB Big#2-4,7", "LIB Big#2-4,7"},
      {"  big  ", "lib LIB big", "LIB big"},
      {"GUIDE#1", "lib DOCS GUIDE#1", "DOCS GUIDE#1"},
      {"faq#17", "choice  faq#17 LIB DOCS", "faq#17"},
      {"faq", "choice  faq LIB DOCS", "faq"},
      // Held by none: not understood, as any other word.
      {"other#17", nullptr, nullptr},
      {"Thanks", nullptr, nullptr},
      {">big#17", nullptr, nullptr},
      {"big#1\x02", nullptr, nullptr},
      // The key words stay key words.
      {"help", "help  ", "help"},
      {"list", "list  ", "list"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    RequestList list = ParseRequests("", {c.line}, kServed);
    if (c.request == nullptr) {
      EXPECT_TRUE(list.requests.empty());
      EXPECT_EQ(list.not_understood.size(), 1u);
      continue;
    }
    ASSERT_EQ(list.requests.size(), 1u);
    EXPECT_EQ(Shown(list.requests[0]), c.request);
    EXPECT_EQ(list.requests[0].line, c.named);
  }
  // Asked for with its library and alone, it is one request.
  RequestList list = ParseRequests("big#17", {"LIB big#17", "lib big#17"}, kServed);
  ASSERT_EQ(list.requests.size(), 1u);
  EXPECT_EQ(list.requests[0].line, "LIB big#17");
}

TEST(RequestsTest, SubjectFirstEachRequestOnceTwentyAtMost) {
  std::vector<std::string> lines = {"HELP", "LIB faq", "lib FAQ", "LIB faq", "Hello there, robot"};
  for (int i = 1; i <= 20; ++i) lines.push_back("LIB key" + std::to_string(i));
  for (int i = 0; i < 25; ++i) lines.push_back("junk " + std::to_string(i) + " here");
  RequestList list = ParseRequests("LIB faq", lines, kServed);
  ASSERT_EQ(list.requests.size(), RequestList::kMaxRequests);
  EXPECT_EQ(Shown(list.requests[0]), "lib LIB faq");
  EXPECT_EQ(Shown(list.requests[1]), "help  ");
  // The key goes to the plug-in as written: another case is another key,
  // the library's case is the folder's business.
  EXPECT_EQ(Shown(list.requests[2]), "lib lib FAQ");
  EXPECT_EQ(Shown(list.requests[3]), "lib LIB key1");
  EXPECT_EQ(Shown(list.requests.back()), "lib LIB key17");
  EXPECT_EQ(list.beyond_limit, (std::vector<std::string>{"LIB key18", "LIB key19", "LIB key20"}));
  ASSERT_EQ(list.not_understood.size(), RequestList::kMaxNamed);
  EXPECT_EQ(list.not_understood[0], "Hello there, robot");
  EXPECT_EQ(list.more_not_understood, 6u);
}

TEST(RequestsTest, ASubjectIsARequestOnlyWhenItIsOneOfAKnownLibrary) {
  static const struct {
    const char* subject;
    const char* request;  // null: passed over
  } kCases[] = {
      {"LIB faq", "lib LIB faq"},
      {"HELP", "help  "},
      {"LIST", "list  "},
      {"LIST LIB", "list LIB "},
      {"Files please", nullptr},
      {"request", nullptr},
      {"Re: your files", nullptr},
      {"> LIB faq", nullptr},
      // A library that is not served, to list or to ask for.
      {"list 2", nullptr},
      {"LIST OTHER", nullptr},
      {"OTHER faq", nullptr},
      // A key alone, as quorbel-join prints it; a section's own subject is
      // none.
      {"big#17", "lib LIB big#17"},
      {"guide", "lib DOCS guide"},
      {"faq#2", "choice  faq#2 LIB DOCS"},
      {"big [17/56]", nullptr},
      {"Re: big [17/56]", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subject);
    RequestList list = ParseRequests(c.subject, {}, kServed);
    EXPECT_TRUE(list.not_understood.empty());
    if (c.request == nullptr) {
      EXPECT_TRUE(list.requests.empty());
    } else {
      ASSERT_EQ(list.requests.size(), 1u);
      EXPECT_EQ(Shown(list.requests[0]), c.request);
    }
  }
  // In the text, an unknown library is still a request: the reply says so.
  RequestList list = ParseRequests("", {"Files please", "LIST OTHER"}, kServed);
  ASSERT_EQ(list.requests.size(), 2u);
  EXPECT_EQ(list.requests[0].library, "Files");
  EXPECT_EQ(Shown(list.requests[1]), "list OTHER ");
}

}  // namespace
}  // namespace quorbel::robot
