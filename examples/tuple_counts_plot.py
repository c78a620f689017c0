"""D_k(y) against y for k = 1..6, log-log, with matplotlib: a few lines to
paste into a Jupyter cell (there, drop the savefig and let the figure show).

    python3 examples/tuple_counts_plot.py [OUT.png]
"""

import sys

import matplotlib.pyplot as plt

import roughpi

ys = [10**e for e in range(4, 13)]
fig, ax = plt.subplots()
for k in range(1, 7):
    points = [(y, roughpi.tuple_count(y, k)) for y in ys]
    points = [(y, d) for y, d in points if d > 0]
    ax.loglog([y for y, _ in points], [d for _, d in points], marker="o", label=f"k = {k}")
ax.set_xlabel("y")
ax.set_ylabel("D_k(y)")
ax.set_title("Ordered k-tuples of rough numbers with product at most y")
ax.legend()
fig.savefig(sys.argv[1] if len(sys.argv) > 1 else "tuple_counts.png", dpi=100)
