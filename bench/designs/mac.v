// Systolic N x N multiply-accumulate array. Operands enter at the left (a) and top (b) edges
// through skew registers and move one processing element per cycle; every element accumulates
// a * b. The output folds every accumulator together so that no element can be optimised away.
`ifndef MAC_N
`define MAC_N 4
`endif
`ifndef MAC_W
`define MAC_W 8
`endif
module mac_pe #(parameter W = 8, parameter AW = 24) (
    input clk,
    input rst,
    input [W-1:0] a_in,
    input [W-1:0] b_in,
    output reg [W-1:0] a_out,
    output reg [W-1:0] b_out,
    output reg [AW-1:0] acc
);
    always @(posedge clk) begin
        if (rst) begin
            a_out <= 0;
            b_out <= 0;
            acc <= 0;
        end else begin
            a_out <= a_in;
            b_out <= b_in;
            acc <= acc + a_in * b_in;
        end
    end
endmodule

module mac #(parameter N = `MAC_N, parameter W = `MAC_W, parameter AW = 2 * W + 8) (
    input clk,
    input rst,
    input [W-1:0] a,
    input [W-1:0] b,
    output [AW-1:0] y
);
    // Edge operands: row r (column c) sees the input r (c) cycles late, offset so that the
    // rows differ even under constant inputs.
    reg [W-1:0] a_edge [0:N-1];
    reg [W-1:0] b_edge [0:N-1];
    integer k;
    always @(posedge clk) begin
        if (rst) begin
            for (k = 0; k < N; k = k + 1) begin
                a_edge[k] <= 0;
                b_edge[k] <= 0;
            end
        end else begin
            a_edge[0] <= a;
            b_edge[0] <= b;
            for (k = 1; k < N; k = k + 1) begin
                a_edge[k] <= a_edge[k-1] + 1'b1;
                b_edge[k] <= b_edge[k-1] ^ k[W-1:0];
            end
        end
    end

    wire [W-1:0] ah [0:N-1][0:N];
    wire [W-1:0] bv [0:N][0:N-1];
    // Accumulators folded by a balanced XOR tree, heap-numbered: leaves at N*N..2*N*N-1,
    // node i = node 2i ^ node 2i+1, root 1. A chain would be thousands of gates deep.
    wire [AW-1:0] fold [1:2*N*N-1];
    genvar r, c, t;
    generate
        for (t = 1; t < N * N; t = t + 1) begin : tree
            assign fold[t] = fold[2*t] ^ fold[2*t+1];
        end
    endgenerate
    generate
        for (r = 0; r < N; r = r + 1) begin : row
            assign ah[r][0] = a_edge[r];
            assign bv[0][r] = b_edge[r];
            for (c = 0; c < N; c = c + 1) begin : col
                mac_pe #(.W(W), .AW(AW)) pe (
                    .clk(clk), .rst(rst), .a_in(ah[r][c]), .b_in(bv[r][c]),
                    .a_out(ah[r][c+1]), .b_out(bv[r+1][c]), .acc(fold[N*N+r*N+c]));
            end
        end
    endgenerate
    assign y = fold[1];
endmodule
