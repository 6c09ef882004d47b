#include "robot/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel::robot {
namespace {

// A request as "kind library key".
std::string Shown(const Request& r) {
  const char* kind = r.kind == RequestKind::kLibrary ? "lib"
                     : r.kind == RequestKind::kHelp  ? "help"
                                                     : "list";
  return std::string(kind) + " " + r.library + " " + r.key;
}

bool IsLib(std::string_view library) {
  return library == "LIB" || library == "lib";
}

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
      {"faq", nullptr},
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
    RequestList list = ParseRequests("", {c.line}, IsLib);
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

TEST(RequestsTest, SubjectFirstEachRequestOnceTwentyAtMost) {
  std::vector<std::string> lines = {"HELP", "LIB faq", "lib FAQ", "LIB faq", "Hello there, robot"};
  for (int i = 1; i <= 20; ++i) lines.push_back("LIB key" + std::to_string(i));
  for (int i = 0; i < 25; ++i) lines.push_back("junk " + std::to_string(i) + " here");
  RequestList list = ParseRequests("LIB faq", lines, IsLib);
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
      {"LIB faq", "lib LIB faq"}, {"HELP", "help  "},   {"LIST LIB", "list LIB "},
      {"Files please", nullptr},  {"request", nullptr}, {"Re: your files", nullptr},
      {"> LIB faq", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subject);
    RequestList list = ParseRequests(c.subject, {}, IsLib);
    EXPECT_TRUE(list.not_understood.empty());
    if (c.request == nullptr) {
      EXPECT_TRUE(list.requests.empty());
    } else {
      ASSERT_EQ(list.requests.size(), 1u);
      EXPECT_EQ(Shown(list.requests[0]), c.request);
    }
  }
  // In the text, an unknown library is still a request: the reply says so.
  RequestList list = ParseRequests("", {"Files please"}, IsLib);
  ASSERT_EQ(list.requests.size(), 1u);
  EXPECT_EQ(list.requests[0].library, "Files");
}

}  // namespace
}  // namespace quorbel::robot
