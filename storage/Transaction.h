// A transaction on the request's connection, begun when the object is made and knowing how
// it began; one that is still open when the object goes away is rolled back.
#pragma once

namespace Quorvan::Stowfleet::UsageReporting {

class SQLiteDatabase;

class Transaction {
 public:
  enum class Kind { Deferred, Immediate };

  // Begins the transaction (an immediate one waits while another process writes).
  explicit Transaction(SQLiteDatabase& database, Kind kind = Kind::Immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits it.
  void end();
  Kind kind() const { return kind_; }
  bool open() const { return open_; }

 private:
  SQLiteDatabase& database_;
  const Kind kind_;
  bool open_ = true;
};

}  // namespace Quorvan::Stowfleet::UsageReporting
