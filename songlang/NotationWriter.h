#pragma once

#include <string>
#include <vector>

#include "songlang/NotationItem.h"

namespace kettle::tool {

// The notation of one stream, one text per bar. Each bar's text starts with
// the cursor on the bar's first beat and leaves it on the next bar's first
// beat, so that any bar can stand anywhere (in a pattern, repeated). The
// items must be in the order their events are to come out; their places may
// not go back. A played note moves the cursor on by its length when the next
// item starts where it ends or later; otherwise it is written with "&" and a
// rest moves on. Consecutive played notes at one place with one length and
// velocity are written as a chord. Velocities equal to lineVelocity (the
// line's vel=) are left out. An empty list gives no bars.
std::vector<std::string> notationBars(const std::vector<NotationItem>& items, int beatsPerBar, int lineVelocity);

// "r" for one beat, "r:3/2" otherwise.
std::string restToken(const Rational& length);

}  // namespace kettle::tool
