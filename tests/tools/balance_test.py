#!/usr/bin/env python3
"""The balance report's counting, on a few hand-made race lines."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import balance  # noqa: E402


def race(level, player, place, seconds, ai=None, problems=()):
    return {"level": level, "player": player, "playerRanking": place, "won": place == 1,
            "finishSeconds": seconds, "problems": list(problems),
            "racerSeconds": {"0": seconds, **(ai or {})},
            "racerNames": {"1": "AIPlayerBoard_2", "2": "AIPlayerBoard_1", "3": "AIPlayerBoard_3"}}


class BalanceCounts(unittest.TestCase):
    def test_rates_places_times_and_spread(self):
        ai = {"1": 40.0, "2": 42.0, "3": 45.0}
        races = [
            race(1, "descents", 1, 30.0, ai),
            race(1, "descents", 2, 41.0, ai),
            race(1, "descents", 3, 43.0, ai),
            race(1, "descents", 1, 31.0, ai),
            race(1, "never", 4, None, ai, problems=["racer 0 stood still"]),
            race(2, "never", -1, None, {"1": 50.0, "2": 50.5, "3": 51.0}),
        ]
        cells, spread, middle = balance.summarize(races, ["never", "descents"], [1, 2])
        d = cells[(1, "descents")]
        self.assertEqual(d["races"], 4)
        self.assertAlmostEqual(d["win"], 50.0)
        self.assertAlmostEqual(d["place"], 7 / 4)
        self.assertAlmostEqual(d["time"], 36.25)
        self.assertEqual(cells[(1, "never")]["faults"], 1)
        # An unranked player counts as a race lost, with no place and no time.
        self.assertEqual(cells[(2, "never")]["win"], 0.0)
        # Computer riders by template, slowest last; ids 1 and 2 swap templates freely.
        self.assertEqual(spread[1], [40.0, 42.0, 45.0])
        self.assertAlmostEqual(middle["descents"], 50.0)
        text = balance.table(cells, spread, middle, ["never", "descents"], [1, 2])
        self.assertIn("gaps  2.0  3.0", text)


if __name__ == "__main__":
    unittest.main()
