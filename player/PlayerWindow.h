#pragma once

namespace kettle {

// The player window: its caption and size, the same on every platform.
inline constexpr const char* windowCaption = "IS THE KETTLE STILL WARM? - VKM/HOLLOWBELL - DUSKMEADOW 2006";
inline constexpr int windowWidth = 500;
inline constexpr int windowHeight = 50;

}  // namespace kettle
