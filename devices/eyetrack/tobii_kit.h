// The eye-tracker vendor's client kit as the program uses it: the records and the five calls of the gaze
// link, bound by name from the kit's library ("libtobii_research.so" on the library path) at run start.
// The kit is not part of the program and none ships; without it a search finds no tracker and a
// subscription fails. The records hold exactly the fields the gaze link reads.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum TobiiResearchValidity { TOBII_RESEARCH_VALIDITY_INVALID = 0, TOBII_RESEARCH_VALIDITY_VALID = 1 };

struct TobiiResearchEyeTracker; // the kit's own

struct TobiiResearchEyeTrackers {
    TobiiResearchEyeTracker **eyetrackers;
    size_t count;
};

struct TobiiResearchPoint3D {
    float x, y, z;
};

struct TobiiResearchDisplayArea {
    TobiiResearchPoint3D top_left, top_right, bottom_left, bottom_right;
    float width, height;
};

struct TobiiResearchNormalizedPoint2D {
    float x, y;
};

struct TobiiResearchGazePoint {
    TobiiResearchNormalizedPoint2D position_on_display_area;
    int32_t validity;
};

struct TobiiResearchPupilData {
    float diameter;
    int32_t validity;
};

struct TobiiResearchEyeData {
    TobiiResearchGazePoint gaze_point;
    TobiiResearchPupilData pupil_data;
};

struct TobiiResearchGazeData {
    TobiiResearchEyeData left_eye;
    TobiiResearchEyeData right_eye;
    int64_t device_time_stamp;
    int64_t system_time_stamp;
};

using tobii_research_gaze_data_callback = void (*)(TobiiResearchGazeData *gaze_data, void *user_data);

// The calls, each giving a status (0 for success).
using tobii_find_all_fn = int (*)(TobiiResearchEyeTrackers **eyetrackers);
using tobii_get_display_area_fn = int (*)(TobiiResearchEyeTracker *tracker, TobiiResearchDisplayArea *area);
using tobii_subscribe_fn = int (*)(TobiiResearchEyeTracker *tracker, tobii_research_gaze_data_callback cb,
                                   void *user_data);
using tobii_unsubscribe_fn = int (*)(TobiiResearchEyeTracker *tracker, tobii_research_gaze_data_callback cb);
using tobii_free_eyetrackers_fn = void (*)(TobiiResearchEyeTrackers *eyetrackers);
}

// The library the kit is loaded from, by the platform's rule for libraries loaded by name.
constexpr const char *TOBII_KIT_LIBRARY = "libtobii_research.so";
