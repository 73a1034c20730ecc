#pragma once
// Section "Map 1" of the settings file: the calibration that ties map pixels to positions and
// the centres of the two map views, as the file stores them. The settings file reads and
// writes it (app/settings); the map (display/sim_map) turns it into its calibration.

struct TMapSettings {
    double X_Center = 135.6;
    double Y_Center = 35.6;
    double Zoom = 24.6;
    double Start_X = 137.5;
    double Start_Y = 38.5;
    double Start_X1 = 132.0;
    double Start_Y1 = 32.5;
};
