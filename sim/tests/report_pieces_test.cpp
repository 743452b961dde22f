// The pieces the results file is written with: SHA-256 against the
// standard's test vectors, JSON text, and the thinning of signals for charts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/sha256.h"
#include "report/json_text.h"
#include "report/series_buckets.h"

namespace tarvelo::sim {
namespace {

TEST(Sha256, StandardTestVectors) {
  const struct {
    std::string message;
    const char *digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding spills into
                                                                    // a second block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
  std::string hex, error;
  EXPECT_FALSE(Sha256File("/nonexistent/library.so", &hex, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(JsonText, EscapesAndNumbers) {
  EXPECT_EQ(JsonString("a\"b\\c\nd\x01 \xC2\xB5s"), "\"a\\\"b\\\\c\\nd\\u0001 \xC2\xB5s\"");
  EXPECT_EQ(JsonNumber(0.1), "0.1");
  EXPECT_EQ(JsonNumber(1.0 / 3.0), "0.3333333333333333");  // 16 digits read back exactly
  EXPECT_EQ(std::stod(JsonNumber(2041.2)), 2041.2);
  EXPECT_EQ(JsonNumber(NAN), "null");
  EXPECT_EQ(JsonNumber(INFINITY), "null");
  EXPECT_EQ(JsonNumbers({1.0, NAN, 0.123456789}, 4), "[1,null,0.1235]");
}

TEST(SeriesBuckets, KeepsSpikesInOrderAndGaps) {
  SeriesBuckets b;
  StartBuckets(&b, 0.0, 1.0, 4, 2);
  for (int k = 0; k <= 1000; ++k) {
    const double t = k * 1e-3;
    double values[2] = {1.0, t < 0.5 ? NAN : 2.0};
    if (k == 130) values[0] = 9.0;   // one-step spike up in bucket 0
    if (k == 600) values[0] = -4.0;  // and down in bucket 2
    AddSample(&b, t, values);
  }
  AddSample(&b, 2.0, nullptr);  // outside the window: ignored
  EXPECT_EQ(BucketsJson(b, {"u", "flag"}),
            "{\"time\":[0.0625,0.1875,0.3125,0.4375,0.5625,0.6875,0.8125,0.9375],"
            "\"u\":[1,9,1,1,1,-4,1,1],\"flag\":[null,null,null,null,2,2,2,2]}");
}

}  // namespace
}  // namespace tarvelo::sim
