#pragma once
// The file icon skin: a picture of a file, drawn by the backend rather than
// taken from anywhere. An image control with this skin shows a page with a
// folded corner; its state index is the kind of file (the colour of the
// page's band) and its text the few letters printed on the band (the
// extension, or nothing).
//
// Thread rules: none (constants).
namespace platform::toolkit {

inline constexpr const char* kFileIconSkin = "_skin.file.icon";

enum class FileIconKind { kOther = 0, kPicture = 1, kDocument = 2, kArchive = 3 };
inline constexpr int kFileIconKinds = 4;

}  // namespace platform::toolkit
