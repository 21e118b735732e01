// Turning the failure being handled into the tool's error, by its kind.
#include "cli/FailureContext.h"

#include "json/JsonFile.h"
#include "storage/SQLiteDatabase.h"

namespace sfad {

// Built from the defaults alone: code 2 with empty words. A storage failure reports its full
// report with no prefix, any other standard failure its what() alone, and an unknown one "Error
// occurred.".
const FailureContext kWholeRequest;

// Because standardText is set to otherText here, a non-storage standard failure reports otherText
// rather than words plus what(). A storage failure gets words followed by its plain message.
FailureContext databaseWork(const std::string& words, const std::string& otherText) {
  return {kDatabaseError, words, FailureContext::StorageText::kMessage, otherText, otherText};
}

detection_cli_exception failureIn(const FailureContext& context) {
  // Rethrowing the active exception sorts it by type. With no exception being handled, this throw
  // calls std::terminate. detection_cli_exception derives from std::exception, so its handler must
  // come before the std::exception one.
  try {
    throw;
  } catch (const detection_cli_exception& error) {
    return error;
  } catch (const json_file_error& error) {
    return detection_cli_exception(kJsonParsingError, error.what());
  } catch (const Quorvan::Stowfleet::UsageReporting::sqlite_exception& error) {
    const bool report = context.storageText == FailureContext::StorageText::kReport;
    return detection_cli_exception(context.code,
                                   context.words + (report ? error.report() : error.what()));
  } catch (const std::exception& error) {
    return detection_cli_exception(context.code, context.standardText.empty()
                                                     ? context.words + error.what()
                                                     : context.standardText);
  } catch (...) {
    return detection_cli_exception(context.code, context.unknownText);
  }
}

}  // namespace sfad
