// SPDX-License-Identifier: BSD-3-Clause
// The command lines of analyze --encrypt-command/--decrypt-command: the placeholders replaced,
// every value one word of /bin/sh whatever it holds, and the hex keys taken.

#include "cli/command_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace chaosmix::cli {
namespace {

TEST(CommandLine, ReplacesEveryPlaceholderAndNothingElse) {
  EXPECT_EQ(substituteCommand("enc {in} {out} -k {key} {in}{x} {ke}", "/t/in.png", "/t/o.png",
                              "00ff"),
            "enc '/t/in.png' '/t/o.png' -k 00ff '/t/in.png'{x} {ke}");
  EXPECT_EQ(commandRefusal("cp {in} {out}"), "");
  EXPECT_NE(commandRefusal("cp {in} x").find("{out}"), std::string::npos);
  EXPECT_NE(commandRefusal("cp x {out}").find("{in}"), std::string::npos);
  EXPECT_NE(commandRefusal("  "), "");
}

// Each value comes back from the shell as the one word it was.
TEST(CommandLine, EveryValueIsOneWordOfTheShell) {
  for (const std::string value : {"plain", "two words", "it's", "'", "''", "$HOME", "`id`",
                                  "a\"b", "back\\slash", "new\nline", "-n", "*", ""}) {
    const std::string command = "printf '%s|' " + shellQuoted(value);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(out, value + "|") << command;
  }
}

TEST(CommandKey, WholeOctetsInHex) {
  EXPECT_EQ(parseHexKey(" 00Ff10\n"), (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
  EXPECT_EQ(parseHexKey(std::string(2 * kMaxCommandKeyOctets, 'a')).size(), kMaxCommandKeyOctets);
  for (const std::string& bad : std::vector<std::string>{
           "", "  ", "abc", "0x00", "00 11", "zz", std::string(2 * kMaxCommandKeyOctets + 2, '1')})
    EXPECT_THROW(parseHexKey(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace chaosmix::cli
