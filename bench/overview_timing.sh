#!/usr/bin/env bash
# Wall time of `sfanomaly overview` on a large site: 1,000 job groups with a year of daily
# history each (365,000 history rows), 10 pending jobs per group, an anomaly held for one
# group in ten, feedback on some of them and a stored model per group. The database is made
# once with initialize_detection of the built back end and filled with SQL. Runs the text
# and the --json overview five times each and prints the medians of wall and processor
# time; the target is at most 3 seconds of wall time, and the script exits 1 when a median
# exceeds it.
# Usage: bench/overview_timing.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [WORK_DIR]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
database="$work/overview-site.db"
target_seconds=3

if [ ! -f "$database" ]; then
  "$build/sfanomalydetect" -post -action initialize_detection -database "$database"
  sqlite3 "$database" <<'SQL'
BEGIN;
WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g WHERE n < 999),
               d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 364)
INSERT INTO HIST_DATA
SELECT 'client-' || g.n || '_' || (1700000000 + d.n * 86400), 1700000000 + d.n * 86400,
       'client-' || g.n, 'policy-' || (g.n % 50), 'Standard', 'FULL', 'nightly', 'NONE',
       100000 + d.n, 5.0e7 + d.n * 1000.0, CAST(g.n * 1000 + d.n AS TEXT), 0, 4.8e7, -1, -1,
       3600, 92.0, 1, CASE WHEN d.n = 0 AND g.n % 20 = 0 THEN 1 ELSE -1 END,
       'pool-' || (g.n % 4), 0, 'NA',
       'data_' || (g.n * 1000 + d.n) || '_client-' || g.n || '_' || (1700000000 + d.n * 86400)
FROM g, d;
WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g WHERE n < 999),
               j(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM j WHERE n < 9)
INSERT INTO DATA_TO_PROCESS
SELECT 'client-' || g.n || '_' || (1731536000 + j.n * 86400), 1731536000 + j.n * 86400,
       'client-' || g.n, 'policy-' || (g.n % 50), 'Standard', 'FULL', 'nightly', 'NONE',
       100000, 5.0e7, CAST(g.n * 1000 + 500 + j.n AS TEXT), 0, 4.8e7, -1, -1, 3600, 92.0, 1,
       CASE WHEN j.n = 0 AND g.n % 10 = 0 THEN 1 ELSE 0 END, 'pool-' || (g.n % 4), 0, 'NA',
       'data_' || (g.n * 1000 + 500 + j.n) || '_client-' || g.n || '_' || (1731536000 + j.n * 86400)
FROM g, j;
INSERT INTO ANOMALY_DATA
SELECT JOB_ID || '_' || BACKUP_TIME, '{}', 1, UNIQUE_KEY, CLIENT, 1731536100
FROM DATA_TO_PROCESS WHERE PROCESSED_STATUS = 1;
INSERT INTO ANOMALY_DATA_FEEDBACK
SELECT ANOMALY_UNIQUE_ID, 1, 1731536200 FROM ANOMALY_DATA WHERE CLIENT LIKE '%0';
INSERT INTO DBSCAN_MODEL_PARAMS
SELECT DISTINCT CLIENT, POLICY, POLICY_TYPE, SCHEDULE_TYPE, SCHEDULE_NAME, APP_TYPE, 2.7,
       1731536000, DESTINATION_STORAGE_NAME, ASSET_ID FROM HIST_DATA;
COMMIT;
SQL
fi

# The median wall and processor seconds (user + system) of five runs.
median_seconds() {
  local walls=() cpus=()
  for _ in 1 2 3 4 5; do
    local times
    times=$( { TIMEFORMAT='%R %U %S'; time "$build/sfanomaly" overview --database "$database" \
      "$@" > /dev/null; } 2>&1)
    read -r wall user system <<< "$times"
    walls+=("$wall")
    cpus+=("$(printf '%.3f' "$(echo "$user + $system" | bc)")")
  done
  echo "$(printf '%s\n' "${walls[@]}" | sort -n | sed -n 3p)" \
    "$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n 3p)"
}

status=0
for mode in text json; do
  arguments=()
  [ "$mode" = json ] && arguments=(--json)
  read -r wall cpu <<< "$(median_seconds "${arguments[@]}")"
  echo "overview ($mode), 1,000 groups x 365 rows: median ${wall} s wall, ${cpu} s processor" \
    "(target ${target_seconds} s wall)"
  if (( $(echo "$wall > $target_seconds" | bc) )); then status=1; fi
done
exit $status
