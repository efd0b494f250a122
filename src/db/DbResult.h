#pragma once
// Result codes of the table operations and of CUserDatabase.

inline constexpr int DB_OK = 0;
// The input was not a usable JSON array (person import).
inline constexpr int DB_NOT_AN_ARRAY = -2;
// The table object does not exist (database not opened).
inline constexpr int DB_NO_TABLE = -9;
// The SQLite wrapper raised an error.
inline constexpr int DB_SQLITE_ERROR = -29;
// Any other error was raised.
inline constexpr int DB_OTHER_ERROR = -99;
