// Settings of the connection for a detect run, which reads much of the database file and
// commits many small transactions: the file memory-mapped (up to a bound), a larger page
// cache, and checkpoints of the write-ahead log spaced further apart. None changes what is
// read or written, nor how durably a commit is written.
#pragma once

namespace Quorvan::Stowfleet::UsageReporting {

class SQLiteDatabase;

// Maps up to 128 MiB of the database file (pages beyond are read as before) and gives the
// connection a 16 MiB page cache; a detect run also keeps the training sets it has read,
// which the bound leaves room for. The log is copied back into the file once it holds 16,384
// pages (64 MiB) rather than 1,000, so that a page the run changes again and again is
// copied back a few times instead of once per dozen commits; the last connection to close
// copies back the rest, as ever. A setting SQLite refuses leaves its default in place, since
// it only costs speed.
void tuneForDetectionRun(SQLiteDatabase& database) noexcept;

}  // namespace Quorvan::Stowfleet::UsageReporting
