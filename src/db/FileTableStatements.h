#pragma once
// The SQL of the per-account file table ("tb_File"), kept in one place so
// that anything measuring or checking the table runs the same statements.
// Every value is bound as a parameter.

namespace file_table {

inline constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS [tb_File] ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[fileId] TEXT, "
    "[fileName] TEXT,[saveDir] TEXT, [md5] TEXT, [curSize] TEXT,[fileSize] TEXT,[time] "
    "TEXT,[type] INTEGER,[favorite] INTEGER);";
// Older files were created without the soft-delete column; adding it last
// gives old and new files the same column order.
inline constexpr const char* kAddDeleteColumn = "ALTER TABLE 'tb_File' ADD COLUMN 'delete' INTEGER DEFAULT '0' ";
inline constexpr const char* kCreateIndex = "CREATE INDEX IF NOT EXISTS index_fileId_tb_File ON tb_File(fileId);";

inline constexpr const char* kCountAnyType = "SELECT COUNT(*) FROM [tb_File] WHERE [fileId]=?";
inline constexpr const char* kCountOfType = "SELECT COUNT(*) FROM [tb_File] WHERE [fileId]=? and [type]=?";
inline constexpr const char* kCountLiveAnyType = "SELECT COUNT(*) FROM [tb_File] WHERE [fileId]=? and [delete]!=1";
inline constexpr const char* kCountLiveOfType =
    "SELECT COUNT(*) FROM [tb_File] WHERE [fileId]=? and [type]=? and [delete]!=1";

inline constexpr const char* kInsert =
    "INSERT INTO [tb_File] "
    "([id],[fileId],[fileName],[saveDir],[md5],[curSize],[fileSize],[time],[type],[favorite],[delete]) "
    "VALUES (NULL,?,?,?,?,?,?,?,?,?,?);";
inline constexpr const char* kUpdate =
    "UPDATE [tb_File] SET "
    "[fileName]=?,[saveDir]=?,[md5]=?,[curSize]=?,[fileSize]=?,[time]=?,[type]=?,[favorite]=?,[delete]=? "
    "where [fileId]=?;";
inline constexpr const char* kSelectHistory = "SELECT * FROM [tb_File] where [type]=1 and [delete]!=1 LIMIT ?,?";
inline constexpr const char* kMarkDeleted = "UPDATE [tb_File] SET [delete]=1 WHERE [fileId]=? and [type]=1";

}  // namespace file_table
