# Feature roads: each module answers steps(road), walked by road.py --road NAME.
