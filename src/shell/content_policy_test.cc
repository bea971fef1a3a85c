/*
 * Pins the exact policy text for the embedded index page. Also checks that script-src carries only
 * 'self' when no hashes are given.
 */
#include "shell/content_policy.h"

#include <gtest/gtest.h>

#include "shell/embedded_files.h"

namespace heathmoor {
namespace {

TEST(ContentPolicy, ThePageGetsEightDirectivesWithTheBundleHashInScriptSrc) {
  std::vector<std::string> hashes = script_hashes_for_page(embedded_front_end(), "/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  const std::string& bundle = hashes[0];
  // 53 characters: "'sha256-" is 8, the base64 of a 32-byte digest is 44 including its one "=",
  // and the closing quote is 1.
  EXPECT_EQ(bundle.size(), 53u);
  EXPECT_TRUE(bundle.starts_with("'sha256-") && bundle.ends_with("='")) << bundle;

  EXPECT_EQ(content_policy_text(default_content_policy(), hashes),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' " +
                bundle + "; connect-src ipc: ipc://localhost; font-src 'self'; object-src 'none'; base-uri 'self'");
}

TEST(ContentPolicy, WithoutHashesScriptSrcKeepsOnlySelf) {
  std::string text = content_policy_text(default_content_policy(), {});
  // Searching for script-src together with both of its neighbours fails if any source appears
  // after 'self'.
  EXPECT_NE(text.find("; script-src 'self'; connect-src "), std::string::npos) << text;
}

}  // namespace
}  // namespace heathmoor
