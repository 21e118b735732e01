// Beginning, ending and abandoning a transaction.
#include "storage/Transaction.h"

#include "storage/SQLiteDatabase.h"

namespace Quorvan::Stowfleet::UsageReporting {

Transaction::Transaction(SQLiteDatabase& database, Kind kind) : database_(database), kind_(kind) {
  if (kind_ == Kind::Immediate) {
    database_.beginImmediateTransaction();
  } else {
    database_.beginTransaction();
  }
}

Transaction::~Transaction() {
  if (open_) database_.rollbackTransaction();
}

// open_ is cleared only after endTransaction returns, so a commit that throws leaves the
// transaction to the destructor's rollback.
void Transaction::end() {
  database_.endTransaction();
  open_ = false;
}

}  // namespace Quorvan::Stowfleet::UsageReporting
