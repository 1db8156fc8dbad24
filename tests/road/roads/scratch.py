def steps(road):
    def first():
        road.start_app()
    first.starts_app = True
    return [("first", first), ("new", road.new_design), ("rect", road.rectangle_is_black), ("paper", road.paper)]
