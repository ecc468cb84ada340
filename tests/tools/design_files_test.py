#!/usr/bin/env python3
"""The content tools on broken design files: one line naming the file and the
key, exit 1, nothing written.

    design_files_test.py BUILD_DIR DESIGN_DIR CONTENT_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, DESIGN, CONTENT = sys.argv[1], sys.argv[2], sys.argv[3]


def edit_json(rel, change):
    def apply(root):
        path = os.path.join(root, rel)
        with open(path) as f:
            data = json.load(f)
        change(data)
        with open(path, "w") as f:
            json.dump(data, f)
    return apply


def edit_course(change):
    return edit_json(os.path.join("Courses", "level1.course.json"), change)


def edit_tuning(change):
    return edit_json("racers.tuning.json", change)


def write(rel, text):
    def apply(root):
        with open(os.path.join(root, rel), "w") as f:
            f.write(text)
    return apply


def replace_text(rel, old, new):
    """Edits the file as text: for what JSON writers cannot write (1e309)."""
    def apply(root):
        path = os.path.join(root, rel)
        with open(path) as f:
            text = f.read()
        assert old in text, old
        with open(path, "w") as f:
            f.write(text.replace(old, new, 1))
    return apply


def after(first, then):
    def apply(root):
        first(root)
        then(root)
    return apply


def hill(i, key, value):
    return edit_course(lambda c: c["design"]["hills"][i].__setitem__(key, value))


def look(key, value):
    return edit_course(lambda c: c["look"].__setitem__(key, value))


COURSE = "Courses/level1.course.json"
TUNING = "racers.tuning.json"

# (what, how to break it, the file named, what the line says)
CASES = [
    ("a word for a number", hill(1, "depth", "deep"), COURSE,
     "design.hills[1].depth: expected a number"),
    ("a misspelt key", hill(0, "upz", 50), COURSE, "design.hills[0].upz: unknown key"),
    ("a climb of no length", hill(0, "upZ", 0), COURSE, "design.hills[0].upZ: must be above 0"),
    ("too many repeats", hill(0, "repeat", 100000), COURSE, "design.hills[0].repeat: must be"),
    ("a bad colour", look("skyTop", "#12345"), COURSE, "look.skyTop: expected a colour"),
    ("a colour out of range", look("sun", [1, 2, 0]), COURSE, "look.sun: expected a colour"),
    ("a colour with a sign", look("skyTop", "#-12345"), COURSE, "look.skyTop: expected a colour"),
    ("a bad colour in a list",
     edit_course(lambda c: c["look"]["near"][0]["colors"].__setitem__(1, "green")), COURSE,
     "look.near[0].colors[1]: expected a colour"),
    ("sizes the wrong way round",
     edit_course(lambda c: c["look"]["near"][0].__setitem__("maxScale", 0.1)), COURSE,
     "look.near[0].maxScale: must be minScale or more"),
    ("a density beyond reason", look("nearDensity", 1e30), COURSE, "look.nearDensity: out of range"),
    ("a course without hills", edit_course(lambda c: c["design"].__setitem__("hills", [])), COURSE,
     "design.hills: a course needs"),
    ("another level's file", edit_course(lambda c: c.__setitem__("level", 2)), COURSE,
     "level: is 2 in the file of level 1"),
    ("not JSON", write(COURSE, '{"level": 1,'), COURSE, "not valid JSON"),
    ("no course file", lambda root: os.remove(os.path.join(root, COURSE)), COURSE,
     "cannot read the file"),
    ("a racer number left out", edit_tuning(lambda t: t.pop("drag")), TUNING, "drag: missing"),
    ("a racer of no mass", edit_tuning(lambda t: t.__setitem__("mass", 0)), TUNING,
     "mass: must be above 0"),
    ("a computer rider heavier than the courses allow",
     edit_tuning(lambda t: t.__setitem__("computerDrag", [0.1, 0.11, 0.5])), TUNING,
     "computerDrag[2]: must be above 0 and at most drag"),
    ("computer riders' drag not three numbers",
     edit_tuning(lambda t: t.__setitem__("computerDrag", [0.1, 0.11])), TUNING,
     "computerDrag: expected a list of 3 numbers"),
    ("a misspelt racer key", edit_tuning(lambda t: t.__setitem__("dragg", 1)), TUNING,
     "dragg: unknown key"),
    # Numbers no double holds stopped both tools with an abort.
    ("a course number too large for a double",
     after(hill(1, "depth", "@"), replace_text(COURSE, '"@"', "1e309")), COURSE, "not valid JSON"),
    ("a racer number too large for a double", replace_text(TUNING, '"drag":', '"drag": 1e309, "x":'),
     TUNING, "not valid JSON"),
    # A written null kept the default without a word.
    ("a null for a number", hill(1, "depth", None), COURSE,
     "design.hills[1].depth: null is not a value"),
    ("a null for a racer number", edit_tuning(lambda t: t.__setitem__("mass", None)), TUNING,
     "mass: null is not a value"),
]


def find_road(node):
    """The first RoadMeshCreator of a level template."""
    if isinstance(node, dict):
        for c in node.get("components", []):
            if c.get("type") == "RoadMeshCreator":
                return c
        for ch in node.get("children", []):
            found = find_road(ch)
            if found:
                return found
    return None


class BrokenDesignFiles(unittest.TestCase):
    def run_tool(self, args):
        return subprocess.run(args, capture_output=True, text=True, timeout=60)

    def test_each_mistake_is_named_and_nothing_is_written(self):
        for what, breakit, rel, says in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                design = os.path.join(tmp, "design")
                shutil.copytree(DESIGN, design)
                breakit(design)
                out = os.path.join(tmp, "out")
                tools = [[os.path.join(BUILD, "course_builder"), "--design", design, "--level", "1",
                          "--out", out]]
                if rel == TUNING:
                    tools.append([os.path.join(BUILD, "character_builder"), "--design", design, out])
                for args in tools:
                    r = self.run_tool(args)
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    lines = r.stderr.strip().splitlines()
                    self.assertEqual(len(lines), 1, r.stderr)
                    self.assertIn(os.path.join(design, rel) + ": " + says, lines[0])
                    self.assertFalse(os.path.exists(out), "wrote content from a broken file")

    def test_a_road_without_two_anchors_is_one_line(self):
        for what, keep in [("one anchor", 1), ("no anchors", 0)]:
            with self.subTest(what), tempfile.TemporaryDirectory() as maps:
                level = os.path.join(maps, "level1.json")
                with open(os.path.join(CONTENT, "Maps", "level1.json")) as f:
                    data = json.load(f)
                road = find_road(data)
                road["points"] = road["points"][:keep]
                road["autoHandles"] = True
                with open(level, "w") as f:
                    json.dump(data, f)
                r = self.run_tool([os.path.join(BUILD, "collider_builder"), maps])
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                lines = r.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertIn(level + ": ", lines[0])
                self.assertIn("(RoadMeshCreator): ", lines[0])
                self.assertIn("the road is empty", lines[0])
                self.assertEqual([n for n in os.listdir(maps) if n.endswith(".collider")], [])

    def test_a_course_that_can_leave_a_racer_at_rest_is_refused(self):
        # Boosts too weak to move a stopped racer: held pressed or let go,
        # a racer at rest in a valley stays there, and the builder says so.
        with tempfile.TemporaryDirectory() as tmp:
            design = os.path.join(tmp, "design")
            shutil.copytree(DESIGN, design)
            edit_tuning(lambda t: t.__setitem__("boostImpulse", 10))(design)
            r = self.run_tool([os.path.join(BUILD, "course_builder"), "--design", design,
                               "--level", "2", "--report-only"])
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertIn("PROBLEM a racer held pressed from rest at z", r.stdout)
            self.assertIn("PROBLEM a racer released from rest at z", r.stdout)
            ok = self.run_tool([os.path.join(BUILD, "course_builder"), "--design", DESIGN,
                                "--level", "2", "--report-only"])
            self.assertNotIn("from rest", ok.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
