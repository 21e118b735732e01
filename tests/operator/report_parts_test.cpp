// The report's readings of details documents and its display of numbers: units, grouped
// digits, medians and changes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "json/JsonOwner.h"
#include "sfanomaly/AnomalyDocument.h"
#include "sfanomaly/FeatureDisplay.h"

namespace sfad::op {
namespace {

// Wraps the given attributes after a fixed set of required ones (job 7, client c, backup c_1000,
// time 1000), so callers start their text with a comma. The document is then read with
// readAnomalyDocument.
AnomalyDocument readText(const std::string& attributes) {
  JsonPtr document(json_loads(
      ("{\"Attributes\": {\"jobid\": \"7\", \"clientName\": \"c\", \"backupId\": \"c_1000\", "
       "\"backupTime\": \"1000\", \"anomalyId\": \"7_1000\"" +
       attributes + "}}")
          .c_str(),
      0, nullptr));
  return readAnomalyDocument(document.get());
}

TEST(AnomalyDocument, FeatureTextsGiveStoredUnits) {
  // Sizes come back in kilobytes: 2.0000 MB gives 2 × 1024 = 2048, and the usual range of 1.0 to
  // 1.5 MB gives 1024 to 1536. Counts and ratios keep their values, including -1 and 1e-07.
  // anomalyType is not a feature, so 3 features remain in the order checked.
  const AnomalyDocument anomaly = readText(
      R"j(, "anomalyImageSize": "2.0000 MB (Usual: 1.0000 MB - 1.5000 MB)",
           "anomalyBackupFilesCount": "10 (Usual: 2 - 5)",
           "anomalyDeduplicationRatio": "2.5 (Usual: -1 - 1e-07)",
           "anomalyType": "JOB_BASED_DEDUP_CUSTOM_RULE")j");
  ASSERT_EQ(anomaly.features.size(), 3u);
  const std::vector<std::tuple<std::string, double, double, double>> expected{
      {"IMAGE_SIZE", 2048, 1024, 1536}, {"NUM_FILES", 10, 2, 5}, {"DEDUP_RATE", 2.5, -1, 1e-07}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(anomaly.features[i].feature, std::get<0>(expected[i]));
    EXPECT_DOUBLE_EQ(anomaly.features[i].value, std::get<1>(expected[i]));
    EXPECT_DOUBLE_EQ(anomaly.features[i].usualMin, std::get<2>(expected[i]));
    EXPECT_DOUBLE_EQ(anomaly.features[i].usualMax, std::get<3>(expected[i]));
  }
  EXPECT_TRUE(anomaly.byDedupRule());
  // The job key joins "data_", the jobid and the backupId: data_7_c_1000.
  EXPECT_EQ(anomaly.jobKey(), "data_7_c_1000");
}

TEST(AnomalyDocument, UnreadableTextsSayWhat) {
  // The cases are a size without a unit, a time whose number is not a number, and a non-text
  // anomalyId. Each must throw std::invalid_argument with exactly this message, and ADD_FAILURE
  // records a case that throws nothing.
  for (const auto& [attributes, message] : std::vector<std::pair<std::string, std::string>>{
           {R"j(, "anomalyImageSize": "2.0000 (Usual: 1 - 2)")j",
            "unreadable Attributes.anomalyImageSize '2.0000 (Usual: 1 - 2)'"},
           {R"j(, "anomalyTimeTaken": "x (Usual: 1 - 2)")j",
            "unreadable number 'x' in Attributes.anomalyTimeTaken"},
           {R"j(, "anomalyId": 7)j", "no text member Attributes.anomalyId"},
       }) {
    try {
      readText(attributes);
      ADD_FAILURE() << "no error for " << attributes;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

TEST(FeatureDisplay, ValuesInUnitsThatSuitTheirSize) {
  // Features are stored in kilobytes, so a gigabyte is 1024 × 1024 of them.
  const double gigabyte = 1024.0 * 1024.0;  // in kilobytes
  // The unit follows the largest value, not the value shown. A 512 KB value beside a 300 GB
  // largest shows as 0.0 GB. Times up to 10800 s show in minutes (180.0 min), a largest of 36000
  // switches to hours (5400 s = 1.5 h), and a largest of 540 keeps seconds.
  for (const auto& [feature, largest, value, shown] :
       std::vector<std::tuple<std::string, double, double, std::string>>{
           {"IMAGE_SIZE", 300 * gigabyte, 300 * gigabyte, "300.0 GB"},
           {"IMAGE_SIZE", 300 * gigabyte, 512, "0.0 GB"},
           {"KB_TRANSFERRED", 900 * 1024, 1536, "1.5 MB"},
           {"KB_TRANSFERRED", 2048 * gigabyte, 3072 * gigabyte, "3.00 TB"},
           {"TOTAL_TIME", 10800, 10800, "180.0 min"},
           {"TOTAL_TIME", 36000, 5400, "1.5 h"},
           {"TOTAL_TIME", 540, 59, "59 s"},
           {"NUM_FILES", 1234567, 1234567, "1,234,567"},
           {"NUM_FILES", 100, -1, "-1"},
           {"DEDUP_RATE", 100, 95.957, "95.96%"},
       }) {
    EXPECT_EQ(inUnit(value, displayUnitFor(feature, largest)), shown) << feature << " " << value;
  }
  // -0.04 rounds to zero and is shown without a minus sign. Larger negatives keep the sign and
  // digit grouping.
  EXPECT_EQ(groupedNumber(-0.04, 1), "0.0");
  EXPECT_EQ(groupedNumber(-1234.5, 1), "-1,234.5");
}

TEST(FeatureDisplay, MedianAndChange) {
  // An empty list has no median. An even count averages the middle pair: {1,2,3,4} gives (2 + 3) /
  // 2 = 2.5.
  EXPECT_EQ(median({}), std::nullopt);
  EXPECT_EQ(median({3, 1, 2}), 2.0);
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
  // A zero baseline gives no change at all rather than an infinite one.
  EXPECT_EQ(percentChange(5, 0), std::nullopt);
  // (300 − 49.9) / 49.9 ≈ 5.01, so the change shows as +501%. 103.2 against 100 keeps one decimal,
  // +3.2%.
  EXPECT_EQ(changeText(*percentChange(300, 49.9)), "+501%");
  EXPECT_EQ(changeText(*percentChange(5, 100)), "-95%");
  EXPECT_EQ(changeText(*percentChange(103.2, 100)), "+3.2%");
  // The change is taken against the baseline's magnitude: (-3 − -2) / 2 gives -50%, not +50%.
  EXPECT_EQ(changeText(*percentChange(-3, -2)), "-50%");
}

}  // namespace
}  // namespace sfad::op
