#pragma once
// The software version: the start log line, the main window's label, the settings page and the
// "version" key of ./cnt_net/config.json all show this one text.
constexpr char kVersionText[] = "18.22.1.85";
