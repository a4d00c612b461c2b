/*
 * Turns a work item into a row, either by reading the file through the analyser or, when that
 * reading itself failed, from the item and a reason alone.
 */
#include "IndexRow.h"

#include <utility>

#include "SignatureNumbers.h"

namespace plm_catalogue {

IndexRow readIndexRow(const IndexWork& work, ImageAnalyser& analyser) {
  IndexRow row;
  row.stamp = work.stamp;
  row.parameters = signatureParametersInForce();
  // Returned before the analyser is used: error() is empty here although the file is unreadable,
  // as the reason stays in the catalogue's record.
  if (work.recordedUnreadable) {
    row.kind = IndexRow::Kind::kRecorded;
    return row;
  }
  FileAnalysis analysis =
      analyser.analyseFile(work.stamp, work.colourSettingsKey, work.signatureParametersKey, work.storedHash);
  if (analysis.sameContent) {
    row.kind = IndexRow::Kind::kRestamp;
    return row;
  }
  row.record = std::move(analysis.record);
  return row;
}

IndexRow failedIndexRow(const IndexWork& work, const std::string& why) {
  IndexRow row;
  row.stamp = work.stamp;
  row.parameters = signatureParametersInForce();
  row.record.file = work.stamp;
  row.record.colourSettingsKey = work.colourSettingsKey;
  row.record.signatureParametersKey = work.signatureParametersKey;
  row.record.error = why;
  return row;
}

}  // namespace plm_catalogue
