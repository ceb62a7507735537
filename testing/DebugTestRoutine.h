#pragma once
// The routine the debugger's tests (server and client) stop, step and watch: it waits for
// ^DbgGo, so that a test can attach before it runs on, and leaves what it did in ^DbgOut.
#include <string>
#include <vector>

namespace orvane::testing {

// Line numbers matter to the tests: they are given beside each line.
inline const std::vector<std::string> DbgtRoutine = {
    "DBGT ; debugger test routine",                            // 1
    " f  q:$g(^DbgGo)  h 0.02",                                // 2  waits until told to go on
    " s total=0,^DbgOut(\"start\")=1",                         // 3
    " f i=1:1:3 d",                                            // 4
    " . s total=total+$$SQ(i)",                                // 5
    " s ^DbgOut(\"total\")=total",                             // 6
    " d SHOW(total)",                                          // 7
    " s ^DbgOut(\"done\")=1 w \"done\",!",                     // 8
    " q",                                                      // 9
    "SQ(n) ; square",                                          // 10
    " s r=n*n",                                                // 11
    " q r",                                                    // 12
    "SHOW(t) ; record and print",                              // 13
    " s ^DbgOut(\"shown\")=\"total is \"_t w \"total=\",t,!",  // 14
    " q",                                                      // 15
};

}  // namespace orvane::testing
