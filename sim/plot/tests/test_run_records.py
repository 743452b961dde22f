"""The record reader and the trace thinning of the plot scripts: every
record format gives the same columns, and thinning keeps each pixel
column's extremes while bounding the points drawn."""
import gzip
import os
import struct
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from run_records import RecordError, decimate, read_record  # noqa: E402

CSV = "time [s],grid_voltage_a [V],breaker_closed [1]\n0,1.5,0\n0.0002,-2.25,1\n0.0004,3,1\n"


def write_binary_comtrade(stem):
    """The same three samples as CSV, as a BINARY COMTRADE record: the
    voltage with scale 0.001, the flag as bit 0 of a status word."""
    with open(stem + ".cfg", "w", newline="") as f:
        f.write("made,tarvelo sim,1999\r\n2,1A,1D\r\n"
                "1,grid_voltage_a,a,,V,0.001,0,0,-32767,32767,1,1,P\r\n"
                "1,breaker_closed,,,0\r\n50\r\n1\r\n5000,3\r\n"
                "01/01/2000,00:00:00.000000\r\n01/01/2000,00:00:00.000000\r\nBINARY\r\n1\r\n")
    with open(stem + ".dat", "wb") as f:
        for n, (t, v, closed) in enumerate([(0, 1500, 0), (200, -2250, 1), (400, 3000, 1)]):
            f.write(struct.pack("<IIhH", n + 1, t, v, closed))


class ReadRecord(unittest.TestCase):
    def test_every_format_gives_the_same_columns(self):
        with tempfile.TemporaryDirectory() as folder:
            plain = os.path.join(folder, "run.csv")
            with open(plain, "w") as f:
                f.write(CSV)
            packed = os.path.join(folder, "packed.csv.gz")
            with gzip.open(packed, "wt") as f:
                f.write(CSV)
            write_binary_comtrade(os.path.join(folder, "binary"))
            for path in (plain, packed, os.path.join(folder, "binary.cfg")):
                columns, units = read_record(path)
                np.testing.assert_allclose(columns["time"], [0, 2e-4, 4e-4], atol=1e-12, err_msg=path)
                np.testing.assert_allclose(columns["grid_voltage_a"], [1.5, -2.25, 3.0], err_msg=path)
                np.testing.assert_array_equal(columns["breaker_closed"], [0, 1, 1], err_msg=path)
                self.assertEqual(units["grid_voltage_a"], "V", path)

    def test_a_broken_record_is_one_line_naming_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = {"ragged.csv": "time [s],a [V]\n0,1\n1\n", "header.csv": "time [s],a [V]\n",
                     "text.csv": "time [s],a [V]\n0,x\n"}
            for name, text in cases.items():
                path = os.path.join(folder, name)
                with open(path, "w") as f:
                    f.write(text)
                with self.assertRaises(RecordError) as raised:
                    read_record(path)
                message = str(raised.exception)
                self.assertTrue(message.startswith(path), message)
                self.assertNotIn("\n", message)
                self.assertNotIn("usecols", message)  # numpy's advice to its programmers


class Decimate(unittest.TestCase):
    def test_keeps_extremes_and_bounds_the_points(self):
        t = np.arange(1_000_003) * 50e-6
        y = np.sin(2 * np.pi * 50 * t)
        y[777_777] = 5.0  # one sample: a spike a plot must show
        y[123_456] = -4.0
        tt, yy = decimate(t, y, 1200)
        self.assertLessEqual(len(tt), 2 * 1200 + 2 * int(np.ceil(len(t) / 1200)))
        self.assertEqual(yy.max(), 5.0)
        self.assertEqual(yy.min(), -4.0)
        self.assertEqual(tt[np.argmax(yy)], t[777_777])
        self.assertTrue(np.all(np.diff(tt) >= 0), "points stay in time order")
        self.assertEqual(tt[0], t[0])
        self.assertEqual(tt[-1], t[-1])

    def test_short_traces_are_kept_whole(self):
        t = np.arange(1500.0)
        tt, yy = decimate(t, t * 2, 1200)
        np.testing.assert_array_equal(tt, t)
        np.testing.assert_array_equal(yy, t * 2)


if __name__ == "__main__":
    unittest.main()
