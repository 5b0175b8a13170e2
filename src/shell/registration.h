// SPDX-License-Identifier: GPL-3.0-or-later
// What both shells register their file procedures with: attribution, the
// file type's names and the bytes every JPEG XR file starts with.
#pragma once

inline constexpr char kAuthor[] = "The file-jxr authors";
inline constexpr char kDate[] = "2013";

inline constexpr char kMimeType[] = "image/vnd.ms-photo";
inline constexpr char kExtensions[] = "jxr,wdp,hdp";
// "II" followed by the single byte 0xBC, the start of every JPEG XR file
// (the host's magic parser knows no \x escape: the byte itself).
inline constexpr char kMagic[] = "0,string,II\xBC";
