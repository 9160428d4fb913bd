// The samples of the fake eye-tracker kit, by their number: every third sample has an invalid left gaze
// point, every fifth an invalid right pupil.
#pragma once

#include "devices/eyetrack/tobii_kit.h"

inline TobiiResearchGazeData fake_tobii_sample(long i)
{
    TobiiResearchGazeData s{};
    s.device_time_stamp = 1000000 + i * 833;
    s.system_time_stamp = 7000000 + i * 834;
    s.left_eye.gaze_point.position_on_display_area = {0.5f, 0.25f + float(i % 4) * 0.125f};
    s.left_eye.gaze_point.validity = i % 3 == 2 ? TOBII_RESEARCH_VALIDITY_INVALID : TOBII_RESEARCH_VALIDITY_VALID;
    s.right_eye.gaze_point.position_on_display_area = {0.75f, 0.125f};
    s.right_eye.gaze_point.validity = TOBII_RESEARCH_VALIDITY_VALID;
    s.left_eye.pupil_data = {3.5f, TOBII_RESEARCH_VALIDITY_VALID};
    s.right_eye.pupil_data = {4.25f, i % 5 == 4 ? TOBII_RESEARCH_VALIDITY_INVALID : TOBII_RESEARCH_VALIDITY_VALID};
    return s;
}
