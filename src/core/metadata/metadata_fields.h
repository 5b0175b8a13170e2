// SPDX-License-Identifier: GPL-3.0-or-later
// jxrlib's descriptive fields as plain UTF-8 text, on their way in or out.
#pragma once

#include <string>

struct DescriptiveFields {
    std::string caption;  // UTF-16 in the file
    std::string image_description;
    std::string camera_make;
    std::string camera_model;
    std::string software;
    std::string date_time;
    std::string artist;
    std::string copyright;
    std::string host_computer;
    int rating_stars = -1;  // -1: none
};
